// Widgets bound to key rows (app/kit/KeyBind.h): each kind of widget takes its limits from the
// row's range, shows the member and hands it back, and leaves a value it cannot show as it was.
// Then every window that binds its fields: the ends of each bound key's range, its default and
// the values the windows used to change, written with `lumlog net set`, come back unchanged in the
// INI file after the window is opened and OK pressed.
#include "AppTestSupport.h"
#include "StoreNet.h"

#include "app/kit/KeyBind.h"
#include "app/ui/commprofile/CommProfileWindow.h"
#include "app/ui/commprofile/PhoneEntryWindow.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/network/NetworkWindow.h"
#include "app/ui/network/WebServerDialog.h"
#include "app/ui/profile/ProfileWindow.h"
#include "app/ui/site/SiteWindow.h"
#include "model/IniFile.h"
#include "model/Network.h"
#include "support/TestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

// A small object with one key of each kind a widget binds to.
struct Gadget {
    int32_t Count = 0;
    float Height = 0;
    std::string Name;
    bool On = false;
    int32_t Card = 0;
    std::string Parity;
    int32_t Unit = 0;
    int32_t Baud = 0;
};

const KeyTable<Gadget>& GadgetKeys() {
    using G = Gadget;
    static const KeyTable<Gadget> table = {
        Int<G>("G", "Count", &G::Count, 12, Between(-5, 40)),
        TextFloat<G>("G", "Height", &G::Height, 1.5f, RealBetween(-100, 8000)),
        Str<G>("G", "Name", &G::Name, "none"),
        Bool<G>("G", "On", &G::On, true),
        Int<G>("G", "Card", &G::Card, 0, OneOf(std::vector<int64_t>{0, 512, 1024})),
        Str<G>("G", "Parity", &G::Parity, "None", OneOf(std::vector<std::string>{"None", "Odd", "Even"})),
        Int<G>("G", "Unit", &G::Unit, 1, Between(1, 3)),
        Int<G>("G", "Baud", &G::Baud, 9600, AtLeast(1)),
    };
    return table;
}

} // namespace

TEST(KeyBind, RowsReadAndSetTheirMemberAndNameTheirDefault) {
    Gadget g;
    ResetKeys(GadgetKeys(), g);
    EXPECT_EQ(g.Count, 12);
    for (const auto& row : GadgetKeys())
        EXPECT_EQ(row.Get(g), row.Default) << row.Key;
    RowOf(GadgetKeys(), "count")->Set(g, KeyValue(int64_t{40}));
    RowOf(GadgetKeys(), "Height")->Set(g, KeyValue(7999.5));
    EXPECT_EQ(g.Count, 40);
    EXPECT_EQ(g.Height, 7999.5f);
    EXPECT_EQ(RowOf(GadgetKeys(), "nothing"), nullptr);
    EXPECT_THROW(KeyOf(GadgetKeys(), "nothing", g), std::logic_error);
    // Rows of a nested record reach the member through the part.
    struct Outer {
        Gadget Part;
    };
    KeyTable<Outer> outer;
    AppendNested(outer, GadgetKeys(), &Outer::Part);
    Outer o;
    RowOf(outer, "Name")->Set(o, KeyValue(std::string("inner")));
    EXPECT_EQ(o.Part.Name, "inner");
    EXPECT_EQ(RowOf(outer, "Name")->Get(o), KeyValue(std::string("inner")));
    EXPECT_EQ(RowOf(outer, "Unit")->Default, KeyValue(int64_t{1}));
}

TEST(KeyBind, EachWidgetShowsTheValueAndHandsItBack) {
    AppFirst app;
    Gadget g;
    ResetKeys(GadgetKeys(), g);
    QWidget root;
    auto* count = new QSpinBox(&root);
    auto* height = new QDoubleSpinBox(&root);
    auto* name = new QLineEdit(&root);
    auto* on = new QCheckBox(&root);
    auto* card = new QComboBox(&root);
    card->addItems({"None", "512 KB", "1 MB"});
    auto* parity = new QComboBox(&root); // filled from the range
    auto* unit = new QButtonGroup(&root);
    for (int id = 1; id <= 3; ++id)
        unit->addButton(new QRadioButton(&root), id);
    auto* baud = new QComboBox(&root);
    baud->addItems({"1200", "9600", "19200"});
    KeyBinds binds;
    binds.Bind(count, KeyOf(GadgetKeys(), "Count", g));
    binds.Bind(height, KeyOf(GadgetKeys(), "Height", g));
    binds.Bind(name, KeyOf(GadgetKeys(), "Name", g));
    binds.Bind(on, KeyOf(GadgetKeys(), "On", g));
    binds.Bind(card, KeyOf(GadgetKeys(), "Card", g));
    binds.Bind(parity, KeyOf(GadgetKeys(), "Parity", g));
    binds.Bind(unit, KeyOf(GadgetKeys(), "Unit", g));
    binds.Bind(baud, KeyOf(GadgetKeys(), "Baud", g), ChoiceForm::ByText);

    // The limits, the default and the range come from the rows.
    EXPECT_EQ(count->minimum(), -5);
    EXPECT_EQ(count->maximum(), 40);
    EXPECT_EQ(height->minimum(), -100);
    EXPECT_EQ(height->maximum(), 8000);
    EXPECT_EQ(count->toolTip(), "Default: 12 (range -5..40)");
    EXPECT_EQ(parity->count(), 3);
    EXPECT_EQ(parity->itemText(2), "Even");
    EXPECT_EQ(binds.FieldOf("COUNT"), count);
    EXPECT_EQ(binds.FieldOf("Unit"), unit->button(1));

    struct Case {
        const char* legend;
        std::function<void(Gadget&)> set; // the object's values
        std::function<void()> edit;       // what the user does then (none: Fill and Collect only)
        std::function<void(const Gadget&)> expect;
    };
    const Case cases[] = {
        {"the ends of the ranges and the last choices",
         [](Gadget& x) { x = {-5, 8000, "  padded ", false, 1024, "Even", 3, 19200}; },
         {},
         [](const Gadget& x) {
             EXPECT_EQ(x.Count, -5);
             EXPECT_EQ(x.Height, 8000);
             EXPECT_EQ(x.Name, "padded"); // a line edit hands back its text trimmed
             EXPECT_FALSE(x.On);
             EXPECT_EQ(x.Card, 1024);
             EXPECT_EQ(x.Parity, "Even");
             EXPECT_EQ(x.Unit, 3);
             EXPECT_EQ(x.Baud, 19200);
         }},
        {"values the lists lack stay as they were",
         [](Gadget& x) { x = {0, 0, "", true, 2048, "Mark", 7, 110}; },
         {},
         [](const Gadget& x) {
             EXPECT_EQ(x.Card, 2048);
             EXPECT_EQ(x.Parity, "Mark");
             EXPECT_EQ(x.Unit, 7);
             EXPECT_EQ(x.Baud, 110);
         }},
        {"what the user chose is handed back", [](Gadget& x) { ResetKeys(GadgetKeys(), x); },
         [&] {
             count->setValue(39);
             height->setValue(-99.25);
             name->setText("north mast");
             on->setChecked(false);
             card->setCurrentIndex(1);
             parity->setCurrentIndex(1);
             unit->button(2)->setChecked(true);
             baud->setCurrentIndex(0);
         },
         [](const Gadget& x) {
             EXPECT_EQ(x.Count, 39);
             EXPECT_FLOAT_EQ(x.Height, -99.25f);
             EXPECT_EQ(x.Name, "north mast");
             EXPECT_FALSE(x.On);
             EXPECT_EQ(x.Card, 512);
             EXPECT_EQ(x.Parity, "Odd");
             EXPECT_EQ(x.Unit, 2);
             EXPECT_EQ(x.Baud, 1200);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        c.set(g);
        binds.Fill();
        if (c.edit)
            c.edit();
        else // what the widgets show, unchanged, is what the object holds
            EXPECT_EQ(binds.Shown("Count"), KeyValue(int64_t{g.Count}));
        binds.Collect();
        c.expect(g);
    }
    EXPECT_FALSE(binds.Shown("Nothing").has_value());
}

namespace {

// What `lumlog net set` is given for a value.
std::string SetText(const KeyValue& v) {
    if (std::holds_alternative<bool>(v))
        return std::get<bool>(v) ? "1" : "0";
    if (std::holds_alternative<double>(v))
        return ini::FormatFloat(std::get<double>(v));
    return ValueText(v);
}

// The values of a key the test stores: the ends of its range, its default, and every choice.
std::vector<KeyValue> EdgeValues(const BoundKey& key) {
    std::vector<KeyValue> values{key.Default};
    const KeyRange& r = key.Range;
    switch (r.Type) {
    case KeyRange::IntBetween: values.insert(values.end(), {KeyValue(r.Lo), KeyValue(r.Hi)}); break;
    case KeyRange::RealBetween: values.insert(values.end(), {KeyValue(r.RealLo), KeyValue(r.RealHi)}); break;
    case KeyRange::IntOneOf:
        for (int64_t v : r.Ints)
            values.emplace_back(v);
        break;
    case KeyRange::TextOneOf:
        for (const std::string& t : r.Texts)
            values.emplace_back(t);
        break;
    case KeyRange::Any:
        if (std::holds_alternative<bool>(key.Default))
            values.emplace_back(!std::get<bool>(key.Default));
        break;
    }
    return values;
}

bool SameValue(const KeyValue& a, const KeyValue& b) {
    if (std::holds_alternative<double>(a) && std::holds_alternative<double>(b))
        return std::fabs(std::get<double>(a) - std::get<double>(b)) <=
               1e-6 * std::max(1.0, std::fabs(std::get<double>(a)));
    return a == b;
}

// One window kind: the object's path for `net set`, its INI file, the window on a freshly loaded
// object, and the values of composite fields the windows used to change.
struct WindowCase {
    const char* name;
    std::string path;
    std::function<std::string(StoreNet&)> ini;
    // Opens the window (or dialog), presses OK after marking it changed, and returns its binds'
    // keys as they were; check(key, shown) looks at each bound widget before OK.
    std::function<std::vector<BoundKey>(StoreNet&, const std::function<void(const KeyBinds&)>& check)> okWith;
    std::vector<std::string> extras;
};

template <class W>
std::vector<BoundKey> OkInWindow(W* w, const std::function<void(const KeyBinds&)>& check) {
    QPointer<W> alive(w);
    w->show();
    check(w->Binds());
    std::vector<BoundKey> keys = w->Binds().Keys();
    w->MarkChanged(); // OK runs the whole store: collect, range check, changed keys
    w->OkButton()->click();
    EXPECT_TRUE(alive.isNull() || !alive->isVisible()) << "the window stays open";
    return keys;
}

std::vector<WindowCase> WindowCases() {
    return {
        {"network",
         ".",
         [](StoreNet& n) { return n.net.FullPath(); },
         [](StoreNet& n, const auto& check) { return OkInWindow(new NetworkWindow(n.net), check); },
         {"TSSelected=5", "TS5=time.example.org"}},
        {"site",
         "Boulder",
         [](StoreNet& n) { return n.site->IniPath(); },
         [](StoreNet& n, const auto& check) { return OkInWindow(new SiteWindow(*n.site), check); },
         {"Altitude=1234.567", "Latitude=-90", "Longitude=180", "Latitude=-89.99999 Longitude=179.9876",
          "TimeZoneIndex=-1", "LatLonUnit=2"}},
        {"logger",
         "Boulder/Roof",
         [](StoreNet& n) { return n.logger->IniPath(); },
         [](StoreNet& n, const auto& check) { return OkInWindow(new LoggerWindow(*n.logger), check); },
         {"PCMCIASize=2048 TransferBuffer=1", "PCMCIASize=0 TransferBuffer=1", "LogSize=2000000",
          "CommProfile=Nowhere BaseCal=missing.CAL"}},
        {"profile",
         "Boulder/Roof/Default",
         [](StoreNet& n) { return n.profile->IniPath(); },
         [](StoreNet& n, const auto& check) {
             return OkInWindow(new ProfileWindow(*n.profile, nullptr), check);
         },
         {"MotorAngle=12.5", "FilePrefix=roof", "ShadowbandChannels=0 UVSHD=1"}},
        {"phone entry",
         "phone:Office",
         [](StoreNet& n) { return n.phone->IniPath(); },
         [](StoreNet& n, const auto& check) { return OkInWindow(new PhoneEntryWindow(*n.phone), check); },
         {"'Number=555 0100'"}},
        {"communication profile",
         "comm:Serial",
         [](StoreNet& n) { return n.comm->IniPath(); },
         [](StoreNet& n, const auto& check) { return OkInWindow(new CommProfileWindow(*n.comm), check); },
         {"CommBaud=110", "TerminalFontSize=1", "CommDataBits=5 CommStopBits=2"}},
        {"web server",
         "web:Main",
         [](StoreNet& n) { return n.web->IniPath(); },
         [](StoreNet& n, const auto& check) {
             n.net.Webs->Requery();
             KWeb& web = *n.net.Webs->Find("Main");
             web.Edit(); // the explorer's entry as the file holds it
             WebServerDialog dialog(web);
             check(dialog.Binds());
             dialog.accept();
             EXPECT_EQ(dialog.result(), QDialog::Accepted);
             return dialog.Binds().Keys();
         },
         {}},
    };
}

} // namespace

// Each bound key at each of its edge values (one `net set` per value, every key of the window at
// once where they are independent), then each window's composite values: after OK the file holds
// the bytes the command line wrote, and every bound widget showed the stored value (a choice list
// may show none for a value it lacks).
TEST(KeyBind, EdgeValuesComeBackUnchangedAfterOkInEveryWindow) {
    StoreNet n;
    for (const WindowCase& w : WindowCases()) {
        SCOPED_TRACE(w.name);
        auto set = [&](const std::string& settings) { n.Set(w.path, settings); };
        auto round = [&](const std::string& settings,
                         const std::vector<std::pair<std::string, KeyValue>>& stored) {
            SCOPED_TRACE(settings);
            set(settings);
            const std::string before = test::ReadFileText(w.ini(n));
            w.okWith(n, [&](const KeyBinds& binds) {
                for (const auto& [key, value] : stored) {
                    const std::optional<KeyValue> shown = binds.Shown(key);
                    const bool list = qobject_cast<QComboBox*>(binds.FieldOf(key)) ||
                                      qobject_cast<QRadioButton*>(binds.FieldOf(key));
                    if (shown || !list) {
                        EXPECT_TRUE(shown && SameValue(*shown, value))
                            << key << "=" << SetText(value) << " shows "
                            << (shown ? SetText(*shown) : std::string("nothing"));
                    }
                }
            });
            EXPECT_EQ(test::ReadFileText(w.ini(n)), before);
        };
        // The window's bound keys, from a first opening.
        const std::vector<BoundKey> keys = w.okWith(n, [](const KeyBinds&) {});
        ASSERT_FALSE(keys.empty());
        size_t most = 0;
        for (const BoundKey& k : keys)
            most = std::max(most, EdgeValues(k).size());
        // Round i stores the i-th edge value of every key (the last one of a key with fewer).
        for (size_t i = 0; i < most; ++i) {
            std::string settings;
            std::vector<std::pair<std::string, KeyValue>> stored;
            for (const BoundKey& k : keys) {
                const std::vector<KeyValue> values = EdgeValues(k);
                const KeyValue& v = values[std::min(i, values.size() - 1)];
                if (std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty())
                    continue; // an empty text is what a new object holds already
                settings += " '" + k.Key + "=" + SetText(v) + "'";
                stored.emplace_back(k.Key, v);
            }
            round(settings, stored);
        }
        for (const std::string& extra : w.extras)
            round(extra, {});
    }
}

// A value out of range that another program stored, which a bound choice cannot show, is kept and
// refuses OK: the message names it and the focus goes to its field (a bound list or button group,
// or a composite field registered by the window).
TEST(KeyBind, AStoredValueOutOfRangeRefusesOkWithTheFocusOnItsField) {
    StoreNet n;
    struct Case {
        const char* legend;
        std::function<std::string(StoreNet&)> ini;
        const char *section, *key, *value, *restored;
        std::function<PropertyWindow*(StoreNet&)> open;
        std::function<QWidget*(PropertyWindow*)> field;
    };
    const Case cases[] = {
        {"a choice list of numbers", [](StoreNet& e) { return e.comm->IniPath(); }, "Serial", "CommDataBits",
         "9", "8", [](StoreNet& e) { return new CommProfileWindow(*e.comm); },
         [](PropertyWindow* w) { return w->findChild<QComboBox*>("dataBits"); }},
        {"a choice list of the range's texts", [](StoreNet& e) { return e.comm->IniPath(); }, "Serial",
         "CommParity", "Mark", "None", [](StoreNet& e) { return new CommProfileWindow(*e.comm); },
         [](PropertyWindow* w) { return w->findChild<QComboBox*>("parity"); }},
        {"radio buttons", [](StoreNet& e) { return e.net.FullPath(); }, "Time Server", "TSSelected", "6", "1",
         [](StoreNet& e) { return new NetworkWindow(e.net); },
         [](PropertyWindow* w) { return w->findChild<QRadioButton*>("tsSelected1"); }},
        {"a composite field", [](StoreNet& e) { return e.logger->IniPath(); }, "LUMLOG", "PCMCIASize", "100",
         "0", [](StoreNet& e) { return new LoggerWindow(*e.logger); },
         [](PropertyWindow* w) { return static_cast<LoggerWindow*>(w)->MemoryCardBox(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        {
            KINIFile other(c.ini(n));
            other.WriteString(c.section, c.key, c.value);
            other.UpdateFile();
        }
        n.scope.dialogs.Clear();
        PropertyWindow* w = c.open(n);
        w->show();
        w->MarkChanged();
        w->OkButton()->click();
        EXPECT_TRUE(w->isVisible()) << "OK was not refused";
        const QString text = n.scope.dialogs.Texts().join('|');
        EXPECT_TRUE(text.contains(QString("%1=%2 is outside its range").arg(c.key, c.value)))
            << text.toStdString();
        ASSERT_NE(c.field(w), nullptr);
        EXPECT_EQ(w->focusWidget(), c.field(w));
        w->Cancel();
        KINIFile other(c.ini(n));
        other.WriteString(c.section, c.key, c.restored);
        other.UpdateFile();
    }
}

/*
 * Edits one web entry in a modal dialog whose fields are bound to the entry's keys through binds_,
 * while keys_ holds a baseline so accept checks and stores only changed keys. EditWebServer runs
 * the dialog, restores the entry after a cancel, and then has the network's web servers brought in
 * line with the entries, showing every message that produces. WebServerStartup supplies the
 * startup options both here and to the network window's list.
 */
#include "app/ui/network/WebServerDialog.h"

#include "app/kit/FailureBox.h"
#include "app/kit/UserDialogs.h"
#include "model/HostInfo.h"
#include "model/ObjectKeys.h"
#include "model/Network.h"
#include "model/ValueRanges.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumlog::app {

WebStartupProvider& WebServerStartup() {
    // A replaceable function-local static; every call of the provider runs SystemWebServerStartup
    // again with the application's folder.
    static WebStartupProvider provider = [] {
        return SystemWebServerStartup(QCoreApplication::applicationDirPath().toStdString());
    };
    return provider;
}

WebServerDialog::WebServerDialog(KWeb& web, QWidget* parent) : QDialog(parent), web_(web) {
    setObjectName("WebServerDialog");
    setWindowTitle("Web Server - " + QString::fromStdString(web.Name));
    pages_ = new QTabWidget(this);

    auto* main = new QWidget;
    auto* mainForm = new QFormLayout(main);
    hostName_ = new QLineEdit(main);
    binds_.Bind(hostName_, KeyOf(WebKeys(), "HostName", web_));
    hostName_->setObjectName("hostName");
    myHost_ = new QPushButton("My Host", main);
    myHost_->setObjectName("myHost");
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(hostName_, 1);
    hostRow->addWidget(myHost_);
    enabled_ = new QCheckBox("Enable Web", main);
    binds_.Bind(enabled_, KeyOf(WebKeys(), "Enabled", web_));
    enabled_->setObjectName("enabled");
    footerEmail_ = new QLineEdit(main);
    binds_.Bind(footerEmail_, KeyOf(WebKeys(), "FooterEmail", web_));
    footerEmail_->setObjectName("footerEmail");
    footerText_ = new QLineEdit(main);
    binds_.Bind(footerText_, KeyOf(WebKeys(), "FooterText", web_));
    footerText_->setObjectName("footerText");
    mainForm->addRow("Host Name:", hostRow);
    mainForm->addRow(QString(), enabled_);
    mainForm->addRow("Web Admin Email:", footerEmail_);
    mainForm->addRow("Footer Text:", footerText_);
    pages_->addTab(main, "We&b Server");

    auto* advanced = new QWidget;
    auto* advancedForm = new QFormLayout(advanced);
    port_ = new QSpinBox(advanced);
    port_->setObjectName("port");
    binds_.Bind(port_, KeyOf(WebKeys(), "Port", web_)); // 0 is no port a server can be reached on
    address_ = new QLineEdit(advanced);
    binds_.Bind(address_, KeyOf(WebKeys(), "Address", web_));
    address_->setObjectName("address");
    maxObjects_ = new QSpinBox(advanced);
    maxObjects_->setObjectName("maxObjects");
    binds_.Bind(maxObjects_, KeyOf(WebKeys(), "MaxDataManagerObjects", web_));
    advancedForm->addRow("IP Port:", port_);
    advancedForm->addRow("Publish Web Server on IP Address:", address_);
    advancedForm->addRow("Maximum Data Manager Objects:", maxObjects_);
    pages_->addTab(advanced, "Ad&vanced");

    published_ = new QPlainTextEdit;
    published_->setObjectName("published");
    published_->setReadOnly(true);
    pages_->addTab(published_, "&Published LUMLOG Profiles");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &WebServerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WebServerDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addWidget(buttons);

    // My Host only fills the field; nothing is stored until OK.
    connect(myHost_, &QPushButton::clicked, this,
            [this] { hostName_->setText(QString::fromStdString(CurrentHost().HostName())); });

    binds_.Fill();
    // The profiles that name this entry in their web publishing (kept by the profiles' windows).
    QFile list(QString::fromStdString(web.Collection()->Directory() + "web" + web.Name + ".txt"));
    if (list.open(QIODevice::ReadOnly))
        published_->setPlainText(QString::fromLocal8Bit(list.readAll()).remove('\r').trimmed());
    keys_.BindTo(web_, web_.IniPath());
    keys_.TakeBaseline([this] { binds_.Collect(); });
    resize(460, 260);
}

void WebServerDialog::accept() {
    binds_.Collect();
    // Only faults of keys changed since the baseline are reported, so an untouched out-of-range
    // value does not block OK; they are listed one per line and the dialog stays open.
    const std::vector<ValueFault> faults = keys_.OfChangedKeys(CheckValues(web_));
    if (!faults.empty()) {
        QStringList lines;
        for (const ValueFault& f : faults)
            lines << QString::fromStdString(f.Text());
        Dialogs().Error(this, windowTitle(), lines.join("\r\n"));
        return;
    }
    try {
        // A false return from Store, like a thrown failure, keeps the dialog open with its edits.
        if (!keys_.Store(this, windowTitle()))
            return;
    } catch (const std::exception& e) {
        ShowFailure(this, e);
        return;
    }
    QDialog::accept();
}

void EditWebServer(QWidget* parent, KNetwork& network, KWeb& web, bool isNew) {
    const QString caption = "Web Server - " + QString::fromStdString(web.Name);
    {
        WebServerDialog dialog(web, parent);
        if (Dialogs().Exec(dialog) != QDialog::Accepted) {
            // A failure here is shown but does not stop the startup step below.
            try {
                if (isNew)
                    web.Update(); // the new entry is kept with its first values
                else
                    web.Edit(); // the fields the dialog changed are forgotten
            } catch (const std::exception& e) {
                Dialogs().Error(parent, caption, QString::fromLocal8Bit(e.what()));
            }
        }
    }
    std::vector<std::string> messages;
    try {
        // Runs whether the dialog was accepted or cancelled; a thrown failure's text joins the
        // messages, and each message gets its own information box.
        messages = EnsureWebServersRunning(network, WebServerStartup()());
    } catch (const std::exception& e) {
        messages.push_back(e.what());
    }
    for (const std::string& m : messages)
        Dialogs().Info(parent, caption, QString::fromStdString(m));
}

} // namespace lumlog::app

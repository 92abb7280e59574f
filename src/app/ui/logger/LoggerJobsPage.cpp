/*
 * Builds the logger window's jobs page: a tree with one row per job, and a toolbar and context
 * menu that run New, Properties, Rename, Delete, Test Run and Refresh. Each job command first gets
 * the selected row's job from Current, which checks that the job still has a section in its INI
 * file. The command then acts, shows any exception in an error box titled with the window's
 * caption, and ends with Refresh. Refresh reads the jobs from disk again and selects a row by job
 * name. Rename and Delete store the job disabled before changing it.
 */
#include "app/ui/logger/LoggerJobsPage.h"

#include "app/kit/AppText.h"
#include "app/kit/UserDialogs.h"
#include "app/kit/WindowHome.h"
#include "app/ui/logger/LoggerWindow.h"
#include "attendant/Schedule.h"
#include "model/IniFile.h"
#include "model/Network.h"

#include <QAction>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QShowEvent>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace lumlog::app {

namespace {
// Exception text is read in the local 8-bit encoding so that messages from system calls show
// correctly in the dialogs.
QString What(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }
} // namespace

QStringList JobRowTexts(const KLUMLOGJob& job) {
    const QString last = job.LastRun == 0 ? "(Never Run)" : Q(DateTimeText(job.LastRun));
    QString next;
    if (!job.Enabled)
        next = "(Job Disabled)";
    else if (job.NextRun == 0)
        next = "(Not Scheduled)";
    else
        next = Q(DateTimeText(job.NextRun));
    return {Q(job.Name), Q(job.TargetHost), last, next};
}

LoggerJobsPage::LoggerJobsPage(KLUMLOG& logger, QWidget* parent) : QWidget(parent), logger_(logger) {
    setObjectName("LoggerJobsPage");
    auto* box = new QVBoxLayout(this);
    auto* bar = new QToolBar;
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    box->addWidget(bar);
    list_ = new QTreeWidget;
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setHeaderLabels({"Job Name", "Workstation", "Last Run Date", "Next Run Date"});
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->header()->setStretchLastSection(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Room for a job name and both dates without cutting them off.
    const QFontMetrics fm = list_->fontMetrics();
    // The width is measured with the list's own font, so it grows with larger fonts.
    list_->setMinimumWidth(fm.horizontalAdvance("Winter Campaign") + fm.horizontalAdvance("Workstation") +
                           2 * fm.horizontalAdvance("0000-00-00 00:00:00") + 120);
    box->addWidget(list_);

    // Each action belongs to the page and is also added to it, so its shortcut works.
    // WidgetWithChildrenShortcut limits Insert, Return, F2 and Delete to times when focus is
    // inside this page, not on the logger window's other tabs.
    auto action = [this, bar](const QString& text, const QKeySequence& key, std::function<void()> run) {
        auto* a = new QAction(text, this);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        connect(a, &QAction::triggered, this, std::move(run));
        addAction(a);
        bar->addAction(a);
        return a;
    };
    new_ = action("&New...", QKeySequence(Qt::Key_Insert), [this] { NewJob(); });
    properties_ = action("&Properties...", QKeySequence(Qt::Key_Return), [this] { JobProperties(); });
    rename_ = action("&Rename...", QKeySequence(Qt::Key_F2), [this] { RenameJob(); });
    delete_ = action("&Delete...", QKeySequence(QKeySequence::Delete), [this] { DeleteJob(); });
    // An empty key sequence skips the shortcut setup, so Test Run can only be started from the
    // toolbar or the menu.
    testRun_ = action("&Test Run", QKeySequence(), [this] { TestRun(); });
    refresh_ = action("Refres&h", QKeySequence(QKeySequence::Refresh), [this] { Refresh(); });

    // Shift+F10 opens the context menu at the centre of the current row, or near the list's
    // top-left corner when no row is selected.
    auto* menuKey = new QAction(this);
    menuKey->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(menuKey, &QAction::triggered, this, [this] {
        QTreeWidgetItem* item = list_->currentItem();
        ShowMenu(item ? list_->visualItemRect(item).center() : QPoint(4, 4));
    });
    addAction(menuKey);
    connect(list_, &QTreeWidget::customContextMenuRequested, this, &LoggerJobsPage::ShowMenu);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { JobProperties(); });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
    // The list is still empty here, so this disables every job command until Refresh selects a
    // row.
    UpdateActions();
}

void LoggerJobsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A non-spontaneous show, caused by the program (for example switching to this tab), reads the
    // list again and keeps the selected job. Spontaneous shows sent by the window system do not
    // reread the list.
    if (!event->spontaneous())
        Refresh(list_->currentItem() ? list_->currentItem()->text(0) : QString());
}

QString LoggerJobsPage::Caption() const { return window()->windowTitle(); }

void LoggerJobsPage::Refresh(const QString& select) {
    // The list is cleared first. If reading fails part way, the rows added before the exception
    // stay and the error is shown.
    list_->clear();
    try {
        logger_.Jobs->Requery();
        for (const auto& job : *logger_.Jobs) {
            job->Edit();
            list_->addTopLevelItem(new QTreeWidgetItem(JobRowTexts(*job)));
        }
    } catch (const std::exception& e) {
        Dialogs().Error(this, Caption(), What(e));
    }
    // The default is the first row, or null when the list is empty. A row whose name equals select
    // replaces it; with duplicate names the last match wins. An empty select keeps the first row.
    QTreeWidgetItem* chosen = list_->topLevelItem(0);
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (!select.isEmpty() && list_->topLevelItem(i)->text(0) == select)
            chosen = list_->topLevelItem(i);
    list_->setCurrentItem(chosen);
    UpdateActions();
}

KLUMLOGJob* LoggerJobsPage::Current() {
    QTreeWidgetItem* item = list_->currentItem();
    // The job is found by the name text in the row's first column.
    KLUMLOGJob* job = item ? logger_.Jobs->Find(S(item->text(0))) : nullptr;
    if (!job)
        return nullptr;
    // A job deleted meanwhile (by another program) is not written back with defaults.
    bool exists = false;
    // If the INI file cannot be opened, the error is shown and no job is returned, so the command
    // does nothing.
    try {
        KINIFile ini(job->IniPath());
        exists = ini.SectionExists(job->Name);
    } catch (const std::exception& e) {
        Dialogs().Error(this, Caption(), What(e));
        return nullptr;
    }
    if (!exists) {
        // The message is built from the item before Refresh runs, because Refresh clears the list
        // and deletes that item.
        Dialogs().Error(this, Caption(), "The job \"" + item->text(0) + "\" no longer exists.");
        Refresh();
    }
    return exists ? job : nullptr;
}

void LoggerJobsPage::UpdateActions() {
    const bool any = list_->currentItem() != nullptr;
    // New and Refresh stay enabled even when no job is selected.
    for (QAction* a : {properties_, rename_, delete_, testRun_})
        a->setEnabled(any);
}

void LoggerJobsPage::ShowMenu(const QPoint& at) {
    // A right-click on a row selects it first, so the menu acts on that row. A click on empty
    // space keeps the previous selection.
    if (QTreeWidgetItem* item = list_->itemAt(at))
        list_->setCurrentItem(item);
    QMenu menu(this);
    menu.addActions({new_, properties_, rename_, delete_});
    menu.addSeparator();
    menu.addActions({testRun_, refresh_});
    menu.exec(list_->viewport()->mapToGlobal(at));
}

void LoggerJobsPage::NewJob() {
    QString name;
    if (!Dialogs().InputText(this, "New Job", "Enter new Job Name:", &name))
        return;
    KLUMLOGJob* job = nullptr;
    try {
        // The list is read again before Add, so the new name is checked against the jobs now on
        // disk. A null result and an exception both lead to the same "Unable to create" message.
        logger_.Jobs->Requery();
        job = logger_.Jobs->Add(S(name));
    } catch (const std::exception&) {
        job = nullptr;
    }
    if (!job) {
        Dialogs().Error(this, Caption(), "Unable to create job \"" + name + "\".");
        Refresh();
        return;
    }
    try {
        // The new job is listed on this computer; the editor moves it when it names another.
        Home().EditJob(*job, this);
    } catch (const std::exception& e) {
        Dialogs().Error(this, Caption(), What(e));
    }
    Refresh(name);
}

void LoggerJobsPage::JobProperties() {
    KLUMLOGJob* job = Current();
    if (!job)
        return;
    // The name is saved before the editor runs, so the same row can be selected again afterwards.
    const QString name = Q(job->Name);
    try {
        Home().EditJob(*job, this);
    } catch (const std::exception& e) {
        Dialogs().Error(this, Caption(), What(e));
    }
    Refresh(name);
}

void LoggerJobsPage::RenameJob() {
    KLUMLOGJob* job = Current();
    if (!job)
        return;
    const QString old = Q(job->Name);
    QString name = old;
    // A cancelled dialog or an unchanged name does nothing.
    if (!Dialogs().InputText(this, "Rename Job", "New Job Name:", &name) || name == old)
        return;
    try {
        // The job is stored disabled, renamed, then stored again with its earlier Enabled value,
        // whether or not the rename worked. Rename returns 0 on success. If it throws, renamed
        // stays -1, so the user sees the exception and then the general message.
        job->Edit();
        const bool enabled = job->Enabled;
        job->Enabled = false;
        job->Update(true);
        int renamed = -1;
        try {
            renamed = job->Rename(S(name));
        } catch (const std::exception& e) {
            Dialogs().Error(this, Caption(), What(e));
        }
        if (renamed != 0)
            Dialogs().Error(this, Caption(), "Unable to rename job to\"" + name + "\".");
        job->Enabled = enabled;
        job->Update(true);
    } catch (const std::exception& e) {
        Dialogs().Error(this, Caption(), What(e));
    }
    // The job's name after the attempt is used: the new name on success, otherwise the old one.
    Refresh(Q(job->Name));
}

void LoggerJobsPage::DeleteJob() {
    KLUMLOGJob* job = Current();
    if (!job)
        return;
    const QString name = Q(job->Name);
    if (!Dialogs().YesNo(this, Caption(), "Are you sure you want to delete '" + name + "'?"))
        return;
    try {
        // The job is stored disabled before Delete is called.
        job->Edit();
        job->Enabled = false;
        job->Update(true);
        job->Delete();
    } catch (const std::exception& e) {
        Dialogs().Error(this, Caption(), What(e));
    }
    Refresh();
}

void LoggerJobsPage::TestRun() {
    KLUMLOGJob* job = Current();
    if (!job)
        return;
    try {
        // The job is reread before the test run. If that fails, the run is not started.
        job->Edit();
    } catch (const std::exception& e) {
        Dialogs().Error(this, Caption(), What(e));
        return;
    }
    if (!Home().TestRun(*job, this))
        Dialogs().Info(this, Caption(), "The LUMLOG Attendant runner is not available in this program.");
}

} // namespace lumlog::app

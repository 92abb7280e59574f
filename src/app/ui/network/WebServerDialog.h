// The modal dialog of one web-server entry, "Web Server - " + its name: the host that runs it, the
// switch and the footer of its pages, its port, address and object limit, and the profiles it
// publishes. "OK" stores the entry. After the dialog, whichever way it closed, the start-up check
// makes sure the web server starts on this computer (see attendant/WebServer.h).
#pragma once
#include "app/kit/ChangedKeyEdit.h"
#include "app/kit/KeyBind.h"
#include "attendant/WebServer.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace lumlog {
class KNetwork;
class KWeb;
} // namespace lumlog

namespace lumlog::app {

class WebServerDialog : public QDialog {
    Q_OBJECT
  public:
    WebServerDialog(KWeb& web, QWidget* parent = nullptr);

    // "OK": copies the fields into the entry and stores the ones the user changed; the dialog stays
    // open when a value is out of range or the entry cannot be stored (both shown).
    void accept() override;

    QTabWidget* Pages() const { return pages_; }
    QLineEdit* HostNameEdit() const { return hostName_; }
    QPushButton* MyHostButton() const { return myHost_; }
    QCheckBox* EnabledBox() const { return enabled_; }
    QLineEdit* FooterEmailEdit() const { return footerEmail_; }
    QLineEdit* FooterTextEdit() const { return footerText_; }
    QSpinBox* PortBox() const { return port_; }
    QLineEdit* AddressEdit() const { return address_; }
    QSpinBox* MaxObjectsBox() const { return maxObjects_; }
    QPlainTextEdit* PublishedView() const { return published_; }
    const KeyBinds& Binds() const { return binds_; }

  private:
    KWeb& web_;
    KeyBinds binds_;
    ChangedKeyEdit keys_;
    QTabWidget* pages_;
    QLineEdit *hostName_, *footerEmail_, *footerText_, *address_;
    QPushButton* myHost_;
    QCheckBox* enabled_;
    QSpinBox *port_, *maxObjects_;
    QPlainTextEdit* published_;
};

// Where the start-up check looks and what it does; tests give a program of their own and private
// folders. The default is SystemWebServerStartup beside the desktop program.
using WebStartupProvider = std::function<WebServerStartupOptions()>;
WebStartupProvider& WebServerStartup();

// Opens the dialog of an entry of the network (stored first when it is new, whichever way the
// dialog closes) and then runs the start-up check, showing its messages. The entry object may be
// gone afterwards (the check reloads the network's entries).
void EditWebServer(QWidget* parent, KNetwork& network, KWeb& web, bool isNew);

} // namespace lumlog::app

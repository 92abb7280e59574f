// The desktop tests run with the desktop's window home, as the program has it before its main
// window opens: windows open others top-level, and no Test Run runs. A main window installs its own
// while it lives; a test installs a RecordingHome.
#include "app/shell/DesktopHome.h"

namespace {

lumlog::app::DesktopHome desktopHome;
const lumlog::app::HomeScope installed(desktopHome);

} // namespace

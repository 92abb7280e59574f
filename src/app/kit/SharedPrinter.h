// The printer chosen with "P&rint Setup..." (one per program); prints start with its printer and paper.
#pragma once

class QPrinter;

namespace lumlog::app {

QPrinter& SharedPrinter();

} // namespace lumlog::app

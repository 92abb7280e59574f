// What every window writes the same way: the program's name as the caption of its message boxes,
// and the passage of the model's UTF-8 texts to Qt's strings and back.
#pragma once
#include <QString>

#include <string>

namespace lumlog::app {

inline const QString kAppCaption = QStringLiteral("LUMLOG Manager");

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

} // namespace lumlog::app

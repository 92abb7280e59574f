// The PEL program's colouring and function hints in the program editor.
//
// Colours: "#" to the end of the line green, the language's words maroon (REPEAT and DECLARE bold),
// the characters ( ) , [ ] teal, quoted text navy. A word is coloured in any letter case when it
// stands alone, and in capitals also inside a longer word.
#pragma once
#include <QColor>
#include <QString>
#include <QSyntaxHighlighter>

#include <vector>

namespace lumlog::app {

enum class PelSpanKind { Comment, Keyword, Bracket, Quote };

struct PelSpan {
    int Start = 0;
    int Length = 0;
    PelSpanKind Kind = PelSpanKind::Keyword;
    bool Bold = false;
    bool operator==(const PelSpan&) const = default;
};

// The coloured spans of one program line, in line order, not overlapping.
std::vector<PelSpan> PelLineSpans(const QString& line);
QColor PelSpanColour(PelSpanKind kind);

// The hint shown after "(" behind a function name (any letter case); empty for other words.
QString PelFunctionHint(const QString& function);

class PelHighlighter : public QSyntaxHighlighter {
  public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

  protected:
    void highlightBlock(const QString& text) override;
};

} // namespace lumlog::app

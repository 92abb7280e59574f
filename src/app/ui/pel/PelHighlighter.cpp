/*
 * Splits each program line into coloured spans and hands them to the syntax highlighter one text
 * block at a time. Comments and quoted text are cut out first, so only the code between them is
 * searched for the language's words and bracket characters. Keyword matches are first marked per
 * character and then merged into spans. The same file maps each span kind to a colour and holds
 * the hint text for each function name.
 */
#include "app/ui/pel/PelHighlighter.h"

#include <QHash>
#include <QTextCharFormat>

namespace lumlog::app {

namespace {

// The words coloured maroon. KeywordSpans matches them in any letter case when they stand alone,
// but inside a longer word only in capitals.
const char* const kKeywords[] = {"DECLARE", "SETERRORS", "REPEAT", "MOD",  "FMOD", "LN",  "EXP",  "SIN",
                                 "COS",     "TAN",       "ASIN",   "ACOS", "ATAN", "ABS", "RND",  "TRUN",
                                 "SIGN",    "MAX",       "MIN",    "CIRC", "POLE", "MAG", "DATA", "HEAL",
                                 "OUT",     "IOUT",      "AND",    "OR",   "NOT"};

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Keyword spans of a stretch of code (no comment, no quote) starting at offset in the line.
void KeywordSpans(const QString& code, int offset, std::vector<PelSpan>& out) {
    // Matches are marked per character first, so overlapping matches such as MOD inside FMOD add
    // up to one run instead of producing overlapping spans.
    std::vector<bool> keyword(static_cast<size_t>(code.size()), false);
    std::vector<bool> bold(static_cast<size_t>(code.size()), false);
    for (const char* k : kKeywords) {
        const QString word = QString::fromLatin1(k);
        const bool strong = word == u"REPEAT" || word == u"DECLARE";
        // The next search starts at p + 1, not at the match's end, so overlapping occurrences of
        // the same word are found too.
        for (int p = code.indexOf(word, 0, Qt::CaseInsensitive); p >= 0;
             p = code.indexOf(word, p + 1, Qt::CaseInsensitive)) {
            const int e = p + static_cast<int>(word.size());
            const bool alone =
                (p == 0 || !IsWordChar(code[p - 1])) && (e >= code.size() || !IsWordChar(code[e]));
            // A match inside a longer word is kept only when its case is exact: "XSINY" colours
            // SIN, but "xsiny" colours nothing.
            if (!alone && code.mid(p, word.size()) != word)
                continue;
            for (int i = p; i < e; ++i) {
                keyword[static_cast<size_t>(i)] = true;
                // Boldness is OR-ed, so a character covered by both REPEAT and another word stays
                // bold.
                bold[static_cast<size_t>(i)] = bold[static_cast<size_t>(i)] || strong;
            }
        }
    }
    // Brackets become one-character spans. Each run of marked characters with the same boldness
    // becomes one keyword span.
    for (int i = 0; i < code.size();) {
        const QChar c = code[i];
        if (c == u'(' || c == u')' || c == u',' || c == u'[' || c == u']') {
            out.push_back({offset + i, 1, PelSpanKind::Bracket, false});
            ++i;
        } else if (keyword[static_cast<size_t>(i)]) {
            int e = i;
            const bool b = bold[static_cast<size_t>(i)];
            // The run ends where boldness changes, because one span carries a single Bold flag.
            while (e < code.size() && keyword[static_cast<size_t>(e)] && bold[static_cast<size_t>(e)] == b)
                ++e;
            out.push_back({offset + i, e - i, PelSpanKind::Keyword, b});
            i = e;
        } else {
            ++i;
        }
    }
}

} // namespace

std::vector<PelSpan> PelLineSpans(const QString& line) {
    std::vector<PelSpan> out;
    int start = 0;
    // The loop runs to i == size so that the code after the last comment or quote is still
    // searched.
    for (int i = 0; i <= line.size(); ++i) {
        if (i == line.size()) {
            KeywordSpans(line.mid(start), start, out);
            break;
        }
        // A "#" outside quotes makes the rest of the line a comment and ends the scan. For "x =
        // SIN(a) # c" the result is Keyword{4,3}, Bracket{7,1}, Bracket{9,1} and Comment{11,3}.
        if (line[i] == u'#') {
            KeywordSpans(line.mid(start, i - start), start, out);
            out.push_back({i, static_cast<int>(line.size()) - i, PelSpanKind::Comment, false});
            break;
        }
        if (line[i] == u'"') {
            KeywordSpans(line.mid(start, i - start), start, out);
            int e = static_cast<int>(line.indexOf(u'"', i + 1));
            // A quote without a closing mark runs to the end of the line.
            e = e < 0 ? static_cast<int>(line.size()) : e + 1;
            out.push_back({i, e - i, PelSpanKind::Quote, false});
            start = e;
            // Setting i to e - 1 lets the loop's ++i resume right after the quote. If the quote
            // ends the line, the next pass searches an empty stretch.
            i = e - 1;
        }
    }
    return out;
}

QColor PelSpanColour(PelSpanKind kind) {
    switch (kind) {
    case PelSpanKind::Comment: return QColor(0, 128, 0);   // green
    case PelSpanKind::Keyword: return QColor(128, 0, 0);   // maroon
    case PelSpanKind::Bracket: return QColor(0, 128, 128); // teal
    case PelSpanKind::Quote: return QColor(0, 0, 128);     // navy
    }
    // Only reached for a value outside the enum; it returns an invalid QColor.
    return {};
}

QString PelFunctionHint(const QString& function) {
    static const QHash<QString, QString> hints = {
        {"LN", "Natural Logarithm(Expression: Number): Number"},
        {"EXP", "e to the Power(Expression: Number): Number"},
        {"SIN", "Trigonometric Sine(Expression: Radians): Radians"},
        {"COS", "Trigonometric Cosine(Expression: Radians): Radians"},
        {"TAN", "Trigonometric Tangent(Expression: Radians): Radians"},
        {"ASIN", "Trigonometric ArcSine(Expression: Radians): Radians"},
        {"ACOS", "Trigonometric ArcCosine(Expression: Radians): Radians"},
        {"ATAN", "Trigonometric ArcTangent(Expression: Radians): Radians"},
        {"ABS", "Absolute Value(Expression: Number): Number"},
        {"RND", "Round to Integer(Expression: Number): Number"},
        {"TRUN", "Truncate to Integer(Expression: Number): Number"},
        {"SIGN", "Sign of Number(Expression: Number): +1 if expression > 0, -1 otherwise"},
        {"MAX", "Max Value(ExpressionA, ExpressionB: Number): Number"},
        {"MIN", "Min Value(ExpressionA, ExpressionB: Number): Number"},
        {"CIRC", "Angle of two Orthogonal Coordinates(ExpressionX, ExpressionY: Number): Radians"},
        {"POLE", "Angle of two Orthogonal Coordinates(ExpressionX, ExpressionY: Number): Degrees"},
        {"MAG", "Euclidean Magnitude(ExpressionA, ExpressionB: Number): Number"},
        {"DATA", "Data(RowOffset: Number; [DataColumnName: String | DataColumnOffset: Number]): Number"},
        {"HEAL", "Heal(ExpressionTest, ExpressionFail: Number)"},
        {"OUT", "Output Floating Point(OutputHeading, Unit: String; DigitsLeftOfDecimal, "
                "DigitsRightOfDecimal: Number)"},
        {"IOUT", "Output Integer(OutputHeading, Unit: String; Digits: Number)"},
    };
    // Keys are in capitals, so the name is upper-cased. A word without an entry gets an empty
    // string.
    return hints.value(function.toUpper());
}

void PelHighlighter::highlightBlock(const QString& text) {
    // The spans never overlap, so each setFormat call colours characters that no other span
    // touches.
    for (const PelSpan& s : PelLineSpans(text)) {
        QTextCharFormat f;
        f.setForeground(PelSpanColour(s.Kind));
        if (s.Bold)
            f.setFontWeight(QFont::Bold);
        setFormat(s.Start, s.Length, f);
    }
}

} // namespace lumlog::app

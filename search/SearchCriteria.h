#pragma once

#include "shell/Prompter.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace kadrix {

// Which of the two size option buttons is selected; at first neither is.
enum class SizeDirection {
    NotSelected,
    AtMost,   // Option2(0) "Files are less than or equal to..."
    AtLeast,  // Option2(1) "Files are greater than or equal to..."
};

// The four criteria of the search window as the user left them: each one is
// switched on by its check box and keeps its text whether checked or not.
struct SearchCriteria {
    bool fileNameChecked = false;  // Check1 / Text1
    QString fileName;
    bool extensionChecked = false;  // Check2 / Text2
    QString extension;
    bool descriptionChecked = false;  // Check3 / Text3
    QString description;
    bool fileSizeChecked = false;  // Check4 / Text4, in units of 1,024,000 bytes
    QString fileSize;
    SizeDirection sizeDirection = SizeDirection::NotSelected;

    // The result of UpdateCriteriaControls: at least one box is checked.
    [[nodiscard]] bool anyChecked() const noexcept {
        return fileNameChecked || extensionChecked || descriptionChecked || fileSizeChecked;
    }
};

// One "mb" of the size criterion: 1000 x 1024 bytes, not 1,048,576.
inline constexpr double kSearchMegabyte = 1024000.0;

// The size text read as a number by the locale's number parser (fractions,
// a sign and an exponent allowed, surrounding blanks ignored); nothing for a
// text that is not a finite number.
[[nodiscard]] std::optional<double> parseSizeText(const QString& text, const QLocale& locale);

// The extension text as the pattern takes it: one leading "." dropped, since
// EXTENSION is stored without its dot (".pdf" finds what "pdf" finds).
[[nodiscard]] QString extensionPatternText(const QString& text);

// The message that stops a search with these criteria, or an empty text when
// the search may start. Checks in order and reports the first failure only.
[[nodiscard]] QString criteriaProblem(const SearchCriteria& criteria,
                                      const QLocale& locale = QLocale());

// True when a search may start; otherwise the problem has been shown through
// the prompter (OK alone, the application title) and false comes back.
[[nodiscard]] bool ValidateCriteria(const SearchCriteria& criteria, Prompter& prompter,
                                    const QLocale& locale = QLocale());

}  // namespace kadrix

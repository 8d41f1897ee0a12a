// The servers' default letter renderer: one notice's letter laid out with the band report engine as PDF.
#pragma once

#include "Letter.h"

namespace notices {

// The paper of every letter: the suite's Letter size, in millimetres.
inline constexpr double kLetterPaperWidth = 215.9;
inline constexpr double kLetterPaperHeight = 279.4;

// The letter of one notice laid out with the band report engine
// (platform/report) and written as PDF: on every page the header picture,
// the logo and the company lines at the top and the page number and the
// footer picture at the bottom; on the first page the date, the recipient and
// the subject; then the text, continuing on further pages, and the
// signature. The servers' default LetterRenderer.
//
// Raises EContentRefused, naming the file, when a picture the settings or
// the text name is outside the picture folder, does not exist or cannot be
// read (an empty path is no picture; see readLetterPicture), naming the
// limit when the text is over one of settings.limits (checkLetterText) or
// the layout takes longer than its time, and when the margins leave no
// room; rtl::Exception when the process has no QGuiApplication (the fonts
// come with it). The text's HTML fetches nothing but the pictures checked
// so. Safe on any thread: pictures are read as QImage and painted on a
// QPdfWriter of the call's own.
QByteArray renderReportLetter(const LetterSettings &settings, const MergeValues &values);

} // namespace notices

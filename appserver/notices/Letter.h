// What a notice's letter is laid out from and the renderer that turns it into a PDF.
#pragma once

#include "LetterContent.h"
#include "Merge.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace notices {

// What a notice's letter is laid out from: the configuration row's
// pictures (paths, empty when switched off), margins in millimetres, and
// its merged subject and text (merge values escaped for HTML when `html`);
// the server's picture folder, the only place pictures come from, and the
// bounds of what a letter may be.
struct LetterSettings
{
    QString subject;
    QString text;
    bool html = false;
    QString logo, header, signature, footer;
    double marginLeft = 20, marginRight = 20, marginTop = 20, marginBottom = 20;
    QString pictureFolder;
    LetterLimits limits;
};

// Lays out one letter and gives its PDF; raises rtl::Exception when it
// cannot (EContentRefused when the rows cannot make a letter: a picture that
// does not load, a text over the limits, ...).
using LetterRenderer = std::function<QByteArray(const LetterSettings &settings, const MergeValues &values)>;

// The renderer servers use when none was given to them: the report
// engine's letter (ReportLetter.h) unless the program installs another at
// start-up, before any session exists. An empty one makes the notices that
// ask for a letter fail.
const LetterRenderer &defaultLetterRenderer();
void setDefaultLetterRenderer(LetterRenderer renderer);

} // namespace notices

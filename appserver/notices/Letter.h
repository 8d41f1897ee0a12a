#pragma once

#include "Merge.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace notices {

// What a notice's letter is laid out from: the configuration row's
// pictures (paths, empty when switched off), margins in millimetres, and
// its merged subject and text.
struct LetterSettings
{
    QString subject;
    QString text;
    bool html = false;
    QString logo, header, signature, footer;
    double marginLeft = 20, marginRight = 20, marginTop = 20, marginBottom = 20;
};

// Lays out one letter and gives its PDF; raises rtl::Exception when it
// cannot (a picture that does not load, ...).
using LetterRenderer = std::function<QByteArray(const LetterSettings &settings, const MergeValues &values)>;

// The renderer servers use when none was given to them: the report
// engine's letter (ReportLetter.h) unless the program installs another at
// start-up, before any session exists. An empty one makes the notices that
// ask for a letter fail.
const LetterRenderer &defaultLetterRenderer();
void setDefaultLetterRenderer(LetterRenderer renderer);

} // namespace notices

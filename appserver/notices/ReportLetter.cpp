// The notice letter's template: letterhead, date, recipient, subject, text, signature and footer, in millimetres.
#include "ReportLetter.h"

#include "platform/report/Report.h"
#include "platform/rtl/Exceptions.h"

#include <QGuiApplication>
#include <QHash>

using namespace Qt::StringLiterals;

namespace notices {

namespace {

// Millimetres of the layout.
constexpr double kLogoWidth = 38;
constexpr double kLogoHeight = 20;
constexpr double kHeaderPictureHeight = 20;
// The logo takes the first 20 mm and the rule stands at 23, which leaves 4 mm between the rule and
// the band's end.
constexpr double kLetterheadHeight = 27;
constexpr double kSignatureWidth = 60;
constexpr double kSignatureHeight = 22;
constexpr double kFooterPictureHeight = 15;
constexpr double kPageLineHeight = 5;
// Margins that leave less than this width or height for the content are refused.
constexpr double kMinimumWidth = 80;
constexpr double kMinimumHeight = 120;

const QString kFont = u"Arial"_s;

// A field that is not among the values gives an empty text, not an error, so the letter is made
// without it.
QString valueOf(const MergeValues &values, const QString &name)
{
    const auto found = values.find(name);
    return found == values.end() ? QString() : found->second;
}

// Boxes made here may grow, so the height in `rect` is a starting height; a box that must stay
// fixed has its stretch turned off by the caller.
report::TReportMemo &memo(report::TReportBand &band, const QString &name, const QRectF &rect, const QString &text,
                          double points, bool bold = false)
{
    report::TReportMemo &m = band.add<report::TReportMemo>(name, rect);
    m.text = text;
    m.font = report::TFont{kFont, points, bold};
    m.stretch = true;
    return m;
}

// Takes the image over. The callers move theirs in, so whether a picture exists must be asked
// before this call.
report::TReportPicture &picture(report::TReportBand &band, const QString &name, const QRectF &rect, QImage image)
{
    report::TReportPicture &p = band.add<report::TReportPicture>(name, rect);
    p.image = std::move(image);
    p.transparent = true;
    return p;
}

} // namespace

// Works in three stages: the margins, the text and the pictures are checked and read, the bands
// are laid out with placeholders, and the prepared pages become the PDF. EContentRefused is thrown
// for a letter that cannot be made as configured (margins, page count, layout time), a plain
// rtl::Exception for a process that lacks the graphical application. Picture files are read before
// the layout, so a bad one costs no layout time.
QByteArray renderReportLetter(const LetterSettings &settings, const MergeValues &values)
{
    // The cast gives null for a console application and also when there is no application at all;
    // both end here.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) {
        throw rtl::Exception(u"el servidor no puede generar cartas: le falta la aplicación gráfica que da las "
                             u"fuentes (QGuiApplication)"_s);
    }
    const double width = kLetterPaperWidth - settings.marginLeft - settings.marginRight;
    const double height = kLetterPaperHeight - settings.marginTop - settings.marginBottom;
    // Negative margins need their own test because they would pass the size test: -10 at the left
    // and 30 at the right take only 20 mm off the width.
    if (settings.marginLeft < 0 || settings.marginRight < 0 || settings.marginTop < 0 || settings.marginBottom < 0
        || width < kMinimumWidth || height < kMinimumHeight) {
        throw EContentRefused(u"los márgenes de la carta (izquierdo %1, derecho %2, superior %3, inferior %4 mm) no "
                              u"dejan lugar para el texto"_s.arg(settings.marginLeft)
                                  .arg(settings.marginRight)
                                  .arg(settings.marginTop)
                                  .arg(settings.marginBottom));
    }
    // The text is measured and every picture read before anything is laid
    // out: a notice whose letter misses one fails as a whole, naming it.
    const LetterLimits &limits = settings.limits;
    const QStringList sources = checkLetterText(settings.text, settings.html, limits);
    // One allowance for the whole letter: the same variable goes into every read, for the four
    // fixed pictures and those of the text alike.
    qint64 pixelsLeft = limits.maxPicturePixels;
    const auto read = [&](const QString &path, const QString &what) {
        return readLetterPicture(path, settings.pictureFolder, what, limits, pixelsLeft);
    };
    QImage logo = read(settings.logo, u"de logo"_s);
    QImage header = read(settings.header, u"de encabezado"_s);
    QImage signature = read(settings.signature, u"de firma"_s);
    QImage footer = read(settings.footer, u"de pie de página"_s);
    // Keyed by the source exactly as checkLetterText returned it, which is how the body's box
    // receives the pictures.
    QHash<QString, QImage> textPictures;
    for (const QString &source : sources)
        textPictures.insert(source, read(source, u"del texto"_s));

    // The texts reach the boxes as values, so that brackets in them print
    // as written.
    QHash<QString, QString> texts;
    texts[u"Empresa"_s] = valueOf(values, u"NOM_EMPR"_s);
    const QString tax = valueOf(values, u"NIT_EMPR"_s);
    // Without a tax number the line stays blank instead of showing a lone "NIT".
    texts[u"Nit"_s] = tax.isEmpty() ? QString() : u"NIT "_s + tax;
    texts[u"Fecha"_s] = valueOf(values, u"FEC_ACTU"_s);
    QStringList recipient{u"Señor(a)"_s};
    const QString name = QString(valueOf(values, u"NOM_EMPL"_s) + u' ' + valueOf(values, u"APE_EMPL"_s)).trimmed();
    // Empty lines are left out: without a position the block has three lines, the salutation, the
    // name and the company, and no gap.
    for (const QString &line : {name, valueOf(values, u"NOM_CARG"_s), texts[u"Empresa"_s]}) {
        if (!line.isEmpty())
            recipient.append(line);
    }
    texts[u"Destinatario"_s] = recipient.join(u'\n');
    texts[u"Asunto"_s] = u"Asunto: "_s + settings.subject;
    texts[u"Cuerpo"_s] = settings.text;

    report::TReport letter;
    letter.setObjectName(settings.subject);
    letter.paperSize = QSizeF(kLetterPaperWidth, kLetterPaperHeight);
    letter.margins = QMarginsF(settings.marginLeft, settings.marginTop, settings.marginRight, settings.marginBottom);
    // Holds `texts` by reference, so the map must live as long as the report uses it; it is
    // declared before `letter` and therefore destroyed after it. A key that is not in the map
    // leaves the value as it came.
    letter.setOnGetValue([&texts](const QString &key, variant::Variant &value) {
        const auto found = texts.constFind(key);
        if (found != texts.constEnd())
            value = variant::Variant(*found);
    });

    // Letterhead, on every page: the header picture across the top, below
    // it the logo at the left with the company beside it, a rule below.
    const double top = header.isNull() ? 0 : kHeaderPictureHeight + 3;
    report::TReportBand &letterhead = letter.addBand(report::TBandKind::PageHeader, u"Membrete"_s,
                                                     top + kLetterheadHeight);
    letterhead.stretch = true;
    if (!header.isNull()) {
        picture(letterhead, u"PicEncabezado"_s, QRectF(0, 0, width, kHeaderPictureHeight), std::move(header))
            .shiftWithGrowth = false;
    }
    double companyLeft = 0;
    if (!logo.isNull()) {
        picture(letterhead, u"PicLogo"_s, QRectF(0, top, kLogoWidth, kLogoHeight), std::move(logo)).center = false;
        // With a logo the company's name and tax number start at 43 mm and their boxes are
        // narrowed by as much, so they still end at the right margin.
        companyLeft = kLogoWidth + 5;
    }
    // The rule moves down with a company name that takes two lines.
    memo(letterhead, u"MemEmpresa"_s, QRectF(companyLeft, top + 4, width - companyLeft, 6), u"[Empresa]"_s, 13, true);
    memo(letterhead, u"MemNit"_s, QRectF(companyLeft, top + 11, width - companyLeft, 5), u"[Nit]"_s, 9);
    // The rule is an empty box of which only the top frame is drawn.
    report::TReportMemo &rule = letterhead.add<report::TReportMemo>(u"MemRegla"_s,
                                                                    QRectF(0, top + kLetterheadHeight - 4, width, 0.5));
    rule.frame.top = true;
    rule.frame.width = 0.3;
    rule.frame.color = QColor(0x80, 0x80, 0x80);

    // First page: date, recipient, subject.
    report::TReportBand &reference = letter.addBand(report::TBandKind::Title, u"Referencia"_s, 28);
    reference.stretch = true;
    memo(reference, u"MemFecha"_s, QRectF(0, 2, width, 5), u"[Fecha]"_s, 11);
    memo(reference, u"MemDestinatario"_s, QRectF(0, 12, width, 5), u"[Destinatario]"_s, 11);
    memo(reference, u"MemAsunto"_s, QRectF(0, 23, width, 5), u"[Asunto]"_s, 11, true);

    // The text: it grows and continues on the next pages between two lines.
    report::TReportBand &body = letter.addBand(report::TBandKind::Title, u"Cuerpo"_s, 10);
    body.stretch = true;
    report::TReportMemo &text = memo(body, u"MemCuerpo"_s, QRectF(0, 4, width, 6), u"[Cuerpo]"_s, 11);
    text.alignment = Qt::AlignJustify | Qt::AlignTop;
    // The same flag went to checkLetterText, so the text is printed as the kind it was checked as.
    text.richText = settings.html;
    text.images = textPictures;

    // The signature stays whole: on the last page of the text, or the next.
    if (!signature.isNull()) {
        // 4 mm of space above the picture plus its 22 mm. Without a signature picture the band is
        // not added at all.
        report::TReportBand &closing = letter.addBand(report::TBandKind::Summary, u"Firma"_s, kSignatureHeight + 4);
        closing.allowSplit = false;
        picture(closing, u"PicFirma"_s, QRectF(0, 4, kSignatureWidth, kSignatureHeight), std::move(signature)).center =
            false;
    }

    // 21 mm with a footer picture (15 + 1 + 5), otherwise the 5 mm of the page line. The line
    // comes first and the picture starts right under it.
    const double footerHeight = (footer.isNull() ? 0 : kFooterPictureHeight + 1) + kPageLineHeight;
    report::TReportBand &foot = letter.addBand(report::TBandKind::PageFooter, u"Pie"_s, footerHeight);
    report::TReportMemo &pageLine = memo(foot, u"MemPagina"_s, QRectF(0, 0.5, width, kPageLineHeight - 0.5),
                                         u"Página [PAGE#] de [TOTALPAGES#]"_s, 8);
    pageLine.alignment = Qt::AlignRight | Qt::AlignTop;
    // Undoes what memo() sets: the footer's height is fixed and the picture begins where this box
    // ends.
    pageLine.stretch = false;
    if (!footer.isNull()) {
        picture(foot, u"PicPie"_s, QRectF(0, kPageLineHeight, width, kFooterPictureHeight), std::move(footer));
    }

    // The clock starts only now, so the time spent reading pictures is not taken from the
    // layout's.
    letter.deadline = QDeadlineTimer(limits.layoutTime);
    try {
        letter.PrepareReport();
        // The number of pages is known only after the layout; a letter that is too long is refused
        // before any PDF is written.
        const int pages = letter.PreparedPages()->pageCount();
        if (pages > limits.maxPages) {
            throw EContentRefused(
                u"la carta tendría %1 páginas; una carta admite hasta %2"_s.arg(pages).arg(limits.maxPages));
        }
        // Inside the try as well, so a timeout raised while the PDF is written gets the same
        // message.
        return letter.PreparedPages()->toPdf(settings.subject);
    } catch (const report::EReportTimeout &) {
        // Divided as a double so that part of a second shows: a count of 1500 reads 1.5, where
        // whole numbers would give 1.
        throw EContentRefused(u"la carta no terminó de armarse en %1 s, el tiempo que tiene cada carta"_s.arg(
            double(limits.layoutTime.count()) / 1000));
    }
}

} // namespace notices

// Lays a report's template out over its datasets: bands placed on pages,
// texts broken between lines where a band continues on the next page.
#include "ReportBuilder_p.h"

#include "platform/data/Field.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace report {

namespace {

// Turns a template into pages: run opens the first page, places the title bands, one band per
// dataset row and the summary bands, and closes the last page. A band first goes through
// layoutBand, which expands and measures its texts, then through placeBand, which writes it to the
// last page, starts another one or leaves it to placeSplit. These steps share the position m_y,
// the row numbers in m_rows and the page and line in m_context, which must be right before a band
// is laid out. The page count is known only at the end, so a mark holds its place until then.
constexpr double kEpsilon = 1e-6;

// Stands for the page count until the last page is known.
const QString kTotalPagesMark = QChar(0xE000) + u"TOTALPAGES"_s + QChar(0xE001);

// Boxes that merely touch do not overlap: for 0 to 50 and 50 to 80 the second test asks whether 50
// is less than just under 50, and fails.
bool overlapsHorizontally(const QRectF &a, const QRectF &b)
{
    return a.left() < b.right() - kEpsilon && b.left() < a.right() - kEpsilon;
}

} // namespace

// The moment in m_prepared is taken once, so [DATE] and [TIME] read the same on every page however
// long the run takes. Of several page headers or footers only the first of each kind is used.
ReportBuilder::ReportBuilder(TReport &report, TPreparedReport &out, bool keepLayouts)
    : m_report(report)
    , m_out(out)
    , m_keepLayouts(keepLayouts)
    , m_prepared(rtl::Now())
{
    for (const auto &band : report.m_bands) {
        if (band->kind == TBandKind::PageHeader && m_header == nullptr)
            m_header = band.get();
        else if (band->kind == TBandKind::PageFooter && m_footer == nullptr)
            m_footer = band.get();
    }
}

void ReportBuilder::run()
{
    m_out.pageSize = m_report.paperSize;
    // Comes before any band, since placing writes to the last page and needs m_y below the header.
    // A report without rows still gets this page.
    newPage();
    placeOnce(TBandKind::Title);
    for (const auto &band : m_report.m_bands) {
        if (band->kind != TBandKind::MasterData)
            continue;
        TReportDataSet *source = m_report.findDataSet(band->dataSet);
        if (source == nullptr)
            throw rtl::Exception(u"El reporte no tiene el conjunto de datos "_s + band->dataSet);
        data::TDataSet *dataSet = source->DataSet();
        // A name the report does not know raises above, but a known name with no dataset behind
        // it, or a closed one, just prints no rows.
        if (dataSet == nullptr || !dataSet->Active())
            continue;
        const int rows = dataSet->RecordCount();
        for (int row = 1; row <= rows; ++row) {
            // Set before layoutBand: fieldValue looks the row up here and reads it by number,
            // which leaves the dataset's cursor where it was. A page header laid out while this
            // row is being placed sees the same row.
            m_rows[source] = row;
            m_context.line = row;
            std::vector<Placed> objects = layoutBand(*band);
            placeBand(*band, objects);
        }
        // From here fields of this dataset come from its current row again, as in the summary
        // bands and the last footer.
        m_rows.erase(source);
        m_context.line = 0;
    }
    placeOnce(TBandKind::Summary);
    // newPage closes each page before opening the next, so only the last one still lacks its
    // footer.
    finishPage();

    const QString total = QString::number(m_out.pageCount());
    for (TPreparedPage &page : m_out.pages) {
        for (TPreparedItem &item : page.items) {
            // Slices and line breaks were worked out with the mark's width and stay as they are;
            // only the text changes. Resetting the pointer lets go of this item's share of a
            // layout that other pages may hold too.
            if (item.richText.contains(kTotalPagesMark)) {
                item.richText.replace(kTotalPagesMark, total);
                item.plainText.replace(kTotalPagesMark, total);
                // Laid out with the mark: painting lays the count out.
                item.document.reset();
            }
        }
    }
}

void ReportBuilder::placeOnce(TBandKind kind)
{
    for (const auto &band : m_report.m_bands) {
        if (band->kind != kind)
            continue;
        std::vector<Placed> objects = layoutBand(*band);
        placeBand(*band, objects);
    }
}

void ReportBuilder::newPage()
{
    // The old page's footer must be written before the new page is added: it goes to the last page
    // of the list and prints m_context.page, and both change just below.
    if (!m_out.pages.empty())
        finishPage();
    m_out.pages.emplace_back();
    m_context.page = m_out.pageCount();
    m_y = m_report.margins.top();
    m_pageHasBody = false;
    if (m_header != nullptr) {
        // A page can break in the middle of a row, so the row's number is put aside while the
        // header prints [LINE#] as 0, then restored for the objects still to come.
        const int line = m_context.line;
        m_context.line = 0;
        std::vector<Placed> objects = layoutBand(*m_header);
        const double height = bandHeight(*m_header, objects);
        // In a band that does not stretch an object is cut at the band's height: with a band 10
        // high, an object at 6 that is 8 high shows min(8, 10 - 6) = 4.
        for (Placed &p : objects)
            emitWhole(p, m_y, m_header->stretch ? p.height : std::min(p.height, height - p.top));
        m_y += height;
        m_context.line = line;
    }
    // The header is not body content, so m_pageHasBody is still false here; placeBand measures a
    // full page from this position.
    m_bodyTop = m_y;
}

void ReportBuilder::finishPage()
{
    if (m_footer == nullptr)
        return;
    const int line = m_context.line;
    m_context.line = 0;
    std::vector<Placed> objects = layoutBand(*m_footer);
    const double top = bodyBottom();
    // Footer objects are cut at the band's template height even if the band stretches, because the
    // footer's place at the bottom of the page is fixed.
    for (Placed &p : objects)
        emitWhole(p, top, std::min(p.height, m_footer->height - p.top));
    m_context.line = line;
}

double ReportBuilder::bandHeight(const TReportBand &band, const std::vector<Placed> &objects) const
{
    double height = band.height;
    // The template's height is the least a stretching band takes: 10 high with a memo at 2 grown
    // to 15 gives 17. Without stretch it stays 10 and the callers cut the objects.
    if (band.stretch) {
        for (const Placed &p : objects)
            height = std::max(height, p.top + p.height);
    }
    return height;
}

// ---- Expressions ----

Variant ReportBuilder::fieldValue(const QString &dataSetName, const QString &fieldName) const
{
    TReportDataSet *source = m_report.findDataSet(dataSetName);
    if (source == nullptr)
        throw rtl::Exception(u"El reporte no tiene el conjunto de datos "_s + dataSetName);
    data::TDataSet *dataSet = source->DataSet();
    if (dataSet == nullptr || !dataSet->Active())
        return Variant::Null();
    const data::TField &field = dataSet->FieldByName(fieldName);
    // Inside a data band the row being printed is read by number; a dataset with no entry in
    // m_rows, as in a title or summary band, gives its current row's value.
    const auto row = m_rows.find(source);
    if (row != m_rows.end())
        return dataSet->valueAt(row->second, field.Index());
    return field.Value();
}

QString ReportBuilder::evaluate(const QString &expression) const
{
    const QString name = expression.trimmed();
    if (name == u"PAGE#")
        return QString::number(m_context.page);
    // The count is not known while pages are still being added; run puts it in place of the mark.
    if (name == u"TOTALPAGES#")
        return kTotalPagesMark;
    if (name == u"LINE#")
        return QString::number(m_context.line);
    if (name == u"DATE")
        return rtl::DateToStr(m_prepared);
    if (name == u"TIME")
        return rtl::TimeToStr(m_prepared);
    const qsizetype dot = name.indexOf(u'.');
    // The first dot divides dataset from field, so Data."A.B" reads field A.B of Data. Quotes are
    // taken off only as a pair, and a name that starts with a dot goes to the callback instead.
    if (dot > 0) {
        QString field = name.mid(dot + 1).trimmed();
        if (field.size() >= 2 && field.startsWith(u'"') && field.endsWith(u'"'))
            field = field.mid(1, field.size() - 2);
        return valueText(fieldValue(name.left(dot).trimmed(), field));
    }
    Variant value;
    if (m_report.m_onGetValue)
        m_report.m_onGetValue(name, value);
    return valueText(value);
}

QString ReportBuilder::expand(const QString &text) const
{
    QString out;
    qsizetype from = 0;
    // Values go straight to the output and the scan resumes after the closing bracket, so brackets
    // inside a value are never expanded. An opening bracket without a closing one ends the scan
    // and is copied as written: on row 3, "No. [LINE#] of [X" becomes "No. 3 of [X".
    while (from < text.size()) {
        const qsizetype open = text.indexOf(u'[', from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u']', open + 1);
        if (close < 0)
            break;
        out += QStringView(text).mid(from, open - from);
        out += evaluate(text.mid(open + 1, close - open - 1));
        from = close + 1;
    }
    out += QStringView(text).mid(from);
    return out;
}

// ---- Layout ----

std::vector<ReportBuilder::Placed> ReportBuilder::layoutBand(const TReportBand &band) const
{
    // Nothing is written to a page here. The result keeps the band's own order, which is also the
    // order the objects are written in, and the tops are measured from the band's top.
    std::vector<Placed> objects;
    objects.reserve(band.objects.size());
    for (const auto &object : band.objects) {
        Placed p;
        p.object = object.get();
        p.top = object->rect.top();
        p.height = object->rect.height();
        if (const auto *memo = dynamic_cast<const TReportMemo *>(object.get())) {
            p.memo = memo;
            p.richText = memo->richText ? expand(memo->text)
                                        : detail::toRichText(expand(memo->text), memo->html, memo->wordWrap);
            p.font = memo->font.toQFont();
            const auto layOut = [&] {
                return QSharedPointer<const detail::TextLayout>::create(
                    p.richText, p.font, memo->alignment, memo->wordWrap, object->rect.width() - 2 * memo->paddingX,
                    memo->richText ? memo->images : QHash<QString, QImage>(), m_report.deadline, !memo->richText);
            };
            // Headers and footers are laid out again for each page, so their layouts are kept by
            // memo and expanded text. A fixed heading is measured once, while one with [PAGE#]
            // gets an entry per page.
            if (band.kind == TBandKind::PageHeader || band.kind == TBandKind::PageFooter) {
                // Everything a memo's layout depends on but its text is the memo's own.
                QSharedPointer<const detail::TextLayout> &kept = m_pageTexts[{memo, p.richText}];
                if (kept == nullptr)
                    kept = layOut();
                p.layout = kept;
            } else {
                p.layout = layOut();
            }
            // The text's height plus the padding above and below, but no less than the template's:
            // a box of 5 with text 7.4 high and padding 0.3 grows to 8.
            if (memo->stretch)
                p.height = std::max(p.height, p.layout->height() + 2 * memo->paddingY);
            p.fill = memo->fill;
            if (memo->highlight) {
                if (const std::optional<QColor> fill = memo->highlight(m_context))
                    p.fill = *fill;
            }
        } else if (const auto *picture = dynamic_cast<const TReportPicture *>(object.get())) {
            p.picture = picture;
            p.image = loadPicture(*picture);
        } else if (const auto *chart = dynamic_cast<const TReportChart *>(object.get())) {
            p.chart = chart;
        }
        objects.push_back(std::move(p));
    }

    // Objects below a grown object, sharing some of its width, move down
    // with it.
    std::vector<std::size_t> order(objects.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Going from top to bottom means that the shift of whatever lies above is final by the time a
    // lower object reads it. Objects with equal tops keep the band's order.
    std::stable_sort(order.begin(), order.end(), [&objects](std::size_t a, std::size_t b) {
        return objects[a].object->rect.top() < objects[b].object->rect.top();
    });
    std::vector<double> shift(objects.size(), 0.0);
    for (std::size_t i = 0; i < order.size(); ++i) {
        Placed &o = objects[order[i]];
        // Such an object stays where the template puts it, and passes on to those below only its
        // own growth, not that of the objects above it.
        if (!o.object->shiftWithGrowth)
            continue;
        for (std::size_t j = 0; j < i; ++j) {
            const Placed &above = objects[order[j]];
            const QRectF &a = above.object->rect;
            // Above and below are judged by the template's boxes, not the moved ones. The largest
            // push counts, not the sum: if A grows by 3, B below it moves by 3, and C below both
            // also moves by 3, or by 5 if B itself grew by 2.
            if (a.bottom() <= o.object->rect.top() + kEpsilon && overlapsHorizontally(a, o.object->rect))
                shift[order[i]] = std::max(shift[order[i]], shift[order[j]] + above.height - a.height());
        }
        o.top += shift[order[i]];
    }
    return objects;
}

QImage ReportBuilder::loadPicture(const TReportPicture &picture) const
{
    if (!picture.image.isNull())
        return picture.image;
    QImage image;
    // Once a dataset and field are named the file name is not tried, even if the field is null or
    // its bytes are no image.
    if (!picture.dataSet.isEmpty() && !picture.field.isEmpty()) {
        const Variant value = fieldValue(picture.dataSet, picture.field);
        // The field's bytes travel as text with one character per byte, and toLatin1 turns them
        // back; a conversion to UTF-8 would change those above 127.
        if (!value.isEmptyOrNull())
            image.loadFromData(value.toString().toLatin1());
    } else if (!picture.fileName.isEmpty()) {
        image.load(expand(picture.fileName));
    }
    return image;
}

// ---- Output ----

TPreparedItem ReportBuilder::textItem(const Placed &p, double pageTop, double height, double sliceTop,
                                      double sliceHeight) const
{
    const TReportMemo &memo = *p.memo;
    TPreparedItem item;
    item.kind = TPreparedItem::Kind::Text;
    item.rect = QRectF(m_report.margins.left() + memo.rect.left(), pageTop, memo.rect.width(), height);
    item.fill = p.fill;
    item.frame = memo.frame;
    item.richText = p.richText;
    if (memo.richText)
        item.images = memo.images;
    item.simpleHtml = !memo.richText;
    if (m_keepLayouts)
        item.document = p.layout->document();
    item.font = p.font;
    item.alignment = memo.alignment;
    item.wordWrap = memo.wordWrap;
    item.paddingX = memo.paddingX;
    item.paddingY = memo.paddingY;
    item.sliceTop = sliceTop;
    // The slice cannot be taller than the box less its padding, so a text longer than a box that
    // does not stretch is cut.
    item.sliceHeight = std::max(0.0, std::min(sliceHeight, height - 2 * memo.paddingY));
    // Vertical alignment is worked out per box from the text this slice shows: in a box of 20 with
    // padding 0.3 the room is 19.4, so text 9.4 high starts 5 down when centred and 10 down at the
    // bottom. Text taller than the room starts at the top.
    const double room = height - 2 * memo.paddingY;
    const double used = std::min(sliceHeight, p.layout->height() - sliceTop);
    if (memo.alignment & Qt::AlignVCenter)
        item.textOffset = std::max(0.0, (room - used) / 2);
    else if (memo.alignment & Qt::AlignBottom)
        item.textOffset = std::max(0.0, room - used);
    // Uses the clamped height, so text cut off by the box is not given to the search either.
    item.plainText = p.layout->textBetween(sliceTop, sliceTop + item.sliceHeight);
    return item;
}

// The object whole, `height` high, its band's part starting at `bandTop`.
void ReportBuilder::emitWhole(Placed &p, double bandTop, double height)
{
    if (height <= kEpsilon)
        return;
    const double top = bandTop + p.top;
    if (p.memo != nullptr) {
        // Starts at sliceTop, which is above zero when earlier pages took the first lines, and
        // asks for all the text that remains; textItem limits it to the box.
        m_out.pages.back().items.push_back(
            textItem(p, top, height, p.sliceTop, p.layout->height() - p.sliceTop + kEpsilon));
    } else if (p.picture != nullptr) {
        TPreparedItem item;
        item.kind = TPreparedItem::Kind::Picture;
        item.rect = QRectF(m_report.margins.left() + p.object->rect.left(), top, p.object->rect.width(), height);
        item.frame = p.picture->frame;
        item.image = p.image;
        item.center = p.picture->center;
        item.keepAspectRatio = p.picture->keepAspectRatio;
        item.transparent = p.picture->transparent;
        m_out.pages.back().items.push_back(std::move(item));
    } else if (p.chart != nullptr) {
        emitChart(*p.chart,
                  QRectF(m_report.margins.left() + p.object->rect.left(), top, p.object->rect.width(), height));
    }
    // Tells placeSplit not to write this object again on the pages that follow.
    p.done = true;
}

TPreparedItem ReportBuilder::labelItem(const QString &text, const QFont &font, const QRectF &rect,
                                       Qt::Alignment alignment) const
{
    TPreparedItem item;
    item.kind = TPreparedItem::Kind::Text;
    item.rect = rect;
    item.richText = detail::toRichText(text, false, false);
    item.simpleHtml = true;
    item.font = font;
    item.alignment = alignment;
    item.wordWrap = false;
    // The slice is the whole rectangle, as a label has no padding. No layout is attached, so the
    // label is laid out when painted.
    item.sliceHeight = rect.height();
    item.plainText = text;
    return item;
}

// A text item that has no text, only a fill and perhaps a frame that the caller adds; the chart's
// swatches, bars and axis are made this way.
TPreparedItem ReportBuilder::boxItem(const QRectF &rect, const QColor &fill) const
{
    TPreparedItem item;
    item.kind = TPreparedItem::Kind::Text;
    item.rect = rect;
    item.fill = fill;
    return item;
}

void ReportBuilder::emitChart(const TReportChart &chart, const QRectF &area)
{
    std::vector<TPreparedItem> &items = m_out.pages.back().items;
    const QFont font = chart.font.toQFont();
    // For the default size of 7 this is 7 * 0.3528 * 1.5, about 3.7 mm.
    const double line = chart.font.size * 0.3528 * 1.5; // points to millimetres, with leading
    TPreparedItem frame = boxItem(area, QColor());
    frame.frame = chart.frame;
    items.push_back(frame);

    // The legend: a swatch and the name of each series, in one row.
    double x = area.left() + 2;
    for (const TReportChart::Series &s : chart.series) {
        items.push_back(boxItem(QRectF(x, area.top() + 1.2, 3, 3), s.color));
        // Room for the name at an average glyph width of Arial (more than half an em).
        const double width = static_cast<double>(s.name.size()) * chart.font.size * 0.3528 * 0.6 + 2;
        items.push_back(
            labelItem(s.name, font, QRectF(x + 3.8, area.top() + 0.5, width, line), Qt::AlignLeft | Qt::AlignVCenter));
        x += 3.8 + width + 3;
    }

    // Two lines are kept free at the top, one for the legend and one for the note over the highest
    // bar, and one at the bottom for the labels. In a box 40 high with lines of 3.7 the plot runs
    // from 8.4 to 35.3.
    const double plotTop = area.top() + 1 + line + line;
    const double plotBottom = area.bottom() - line - 1;
    // With no bars, or a box too low for a plot, the frame and legend already written are all that
    // shows.
    if (chart.bars.empty() || plotBottom <= plotTop)
        return;
    // Starting at 1 keeps the division below away from zero when all values are 0. It also means a
    // chart whose highest total is 0.5 fills half the plot.
    double highest = 1;
    for (const TReportChart::Bar &bar : chart.bars) {
        double total = 0;
        for (double v : bar.values)
            total += std::max(0.0, v);
        highest = std::max(highest, total);
    }
    // Each bar gets an equal slot and takes the middle 60 percent of it: 5 bars in a box 104 wide
    // have slots of 20 and bars of 12, with 4 free on each side.
    const double slot = (area.width() - 4) / static_cast<double>(chart.bars.size());
    const double barWidth = slot * 0.6;
    const double scale = (plotBottom - plotTop) / highest;
    // A box of no height whose top line is the axis.
    TPreparedItem axis = boxItem(QRectF(area.left() + 2, plotBottom, area.width() - 4, 0), QColor());
    axis.frame.top = true;
    axis.frame.width = 0.3;
    items.push_back(axis);
    for (std::size_t i = 0; i < chart.bars.size(); ++i) {
        const TReportChart::Bar &bar = chart.bars[i];
        const double left = area.left() + 2 + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        double y = plotBottom;
        // Each piece stands on the one before: with values 2 and 3, a highest total of 5 and a
        // plot of 25 mm, they are 10 and 15 high and y ends at the plot's top. The loop stops at
        // the shorter list, so a value without a series is never looked up.
        for (std::size_t k = 0; k < bar.values.size() && k < chart.series.size(); ++k) {
            const double h = std::max(0.0, bar.values[k]) * scale;
            if (h <= 0)
                continue;
            items.push_back(boxItem(QRectF(left, y - h, barWidth, h), chart.series[k].color));
            y -= h;
        }
        if (!bar.note.isEmpty()) {
            // Widened by a fifth of the slot on each side, which makes the note's box exactly as
            // wide as the slot; its bottom rests on the bar.
            const QRectF above(left - slot * 0.2, y - line, barWidth + slot * 0.4, line);
            items.push_back(labelItem(bar.note, font, above, Qt::AlignHCenter | Qt::AlignBottom));
        }
        const QRectF below(area.left() + 2 + slot * static_cast<double>(i), plotBottom + 0.5, slot, line);
        items.push_back(labelItem(bar.label, font, below, Qt::AlignHCenter | Qt::AlignTop));
    }
}

void ReportBuilder::placeBand(const TReportBand &band, std::vector<Placed> &objects)
{
    const double height = bandHeight(band, objects);
    // What a new page leaves below its header (as tall as this one's).
    const double fullPage = bodyBottom() - m_bodyTop;
    // With a body of 260 mm and 30 left, an unsplittable band of 50 moves to a new page. One of
    // 300 would not fit there either, so it starts here and is split; a splittable band always
    // fills the rest of this page.
    if (m_y + height > bodyBottom() + kEpsilon && m_pageHasBody && (!band.allowSplit && height <= fullPage + kEpsilon))
        newPage();
    // Tested again because newPage has moved m_y.
    if (m_y + height <= bodyBottom() + kEpsilon) {
        for (Placed &p : objects)
            emitWhole(p, m_y, band.stretch ? p.height : std::min(p.height, height - p.top));
        m_y += height;
        m_pageHasBody = true;
        return;
    }
    placeSplit(objects);
}

// Places a band that does not fit: what fits on this page, the rest on
// the following pages. Texts break between lines.
void ReportBuilder::placeSplit(std::vector<Placed> &objects)
{
    // Each round fills one page. Between rounds an object's top is measured from where the band
    // resumes on the new page, its height is what is left to show, and sliceTop is how much of its
    // text is already printed.
    for (;;) {
        // Checked once per page, so a very long split cannot run on past the deadline unnoticed.
        detail::checkDeadline(m_report.deadline);
        const double room = bodyBottom() - m_y;
        bool placedAny = false;
        double partHeight = 0;
        for (Placed &p : objects) {
            // Objects that start below this page's end wait; the loop further down moves them up
            // for the next page.
            if (p.done || p.top >= room - kEpsilon)
                continue;
            if (p.top + p.height <= room + kEpsilon) {
                partHeight = std::max(partHeight, p.top + p.height);
                emitWhole(p, m_y, p.height);
                placedAny = true;
                continue;
            }
            if (p.memo == nullptr) {
                // Moves whole to the next page, unless the page has
                // nothing else and it would never fit: then it is cut.
                if (!m_pageHasBody && !placedAny && p.top <= kEpsilon) {
                    emitWhole(p, m_y, room);
                    partHeight = room;
                    placedAny = true;
                }
                continue;
            }
            // For 40 mm of room, a memo at 5 with padding 0.3 has 40 - 5 - 0.6 = 34.4 for its
            // lines.
            const double textRoom = room - p.top - 2 * p.memo->paddingY;
            double end = p.layout->breakBefore(p.sliceTop, textRoom);
            // No whole line fits. The memo waits for the next page if this one holds anything else
            // or the memo starts lower down, since it will have more room there.
            if (end <= p.sliceTop + kEpsilon) {
                if (m_pageHasBody || placedAny || p.top > kEpsilon)
                    continue;
                // A line taller than a whole page: shown cut rather than never.
                end = p.sliceTop + std::max(0.0, textRoom);
            }
            // The box runs to the bottom of the page, though its last line may end a little
            // higher.
            m_out.pages.back().items.push_back(textItem(p, m_y + p.top, room - p.top, p.sliceTop, end - p.sliceTop));
            // Only the text shown is taken off: a box of 60 that showed 34 continues with 26, and
            // never with less than its padding.
            p.height -= end - p.sliceTop;
            p.height = std::max(p.height, 2 * p.memo->paddingY);
            p.sliceTop = end;
            p.top = 0;
            partHeight = room;
            placedAny = true;
            // The memo ends with its text; empty height left in its box is not carried to another
            // page.
            if (end >= p.layout->height() - kEpsilon)
                p.done = true;
        }

        const bool finished = std::all_of(objects.begin(), objects.end(), [](const Placed &p) { return p.done; });
        if (finished) {
            // The next band starts under the lowest part placed in this last round, not under the
            // band's full height.
            m_y += partHeight;
            m_pageHasBody = true;
            return;
        }
        // An object beyond this page keeps its distance: at 50 with 40 of room it goes to 10 on
        // the next page. One that began on this page but did not fit goes to the top. A memo
        // already begun is at 0 and continues there.
        for (Placed &p : objects) {
            if (!p.done && p.top >= room - kEpsilon)
                p.top -= room;
            else if (!p.done && p.sliceTop <= kEpsilon && p.top > 0)
                p.top = 0;
        }
        m_pageHasBody = m_pageHasBody || placedAny;
        newPage();
    }
}

} // namespace report

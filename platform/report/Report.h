// The band report engine's templates: bands, memos, pictures, datasets, fonts and the deadline of a report.
#pragma once

#include "PreparedReport.h"
#include "ReportPreview.h"

#include "platform/data/DataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/Variant.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPrinter;

namespace report {

class TReport;

// A report that was still being laid out or painted when its deadline
// (TReport::deadline) passed.
class EReportTimeout : public rtl::Exception
{
public:
    using rtl::Exception::Exception;
};

// What a condition or an expression of a template sees while a band is laid
// out: the page being filled and the row's number within its data band
// (LINE#, from 1; 0 outside data bands).
struct TReportContext
{
    int page = 0;
    int line = 0;
};

// A dataset as a report sees it: the name templates use ("[Name."FIELD"]")
// and the dataset behind it, which may change between runs.
class TReportDataSet : public QObject
{
    Q_OBJECT

public:
    explicit TReportDataSet(QObject *owner = nullptr);

    const QString &UserName() const { return m_userName; }
    void setUserName(const QString &name) { m_userName = name; }
    data::TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(data::TDataSet *dataSet) { m_dataSet = dataSet; }

private:
    QString m_userName;
    QPointer<data::TDataSet> m_dataSet;
};

// A font as a template names it; made into a QFont only when the report is
// prepared (a template may be built where no font is at hand).
struct TFont
{
    QString family = QStringLiteral("Arial");
    double size = 10; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;

    QFont toQFont() const;
};

// An object of a band. Positions and sizes are millimetres from the top left
// of the band.
class TReportObject
{
public:
    virtual ~TReportObject() = default;

    QString name;
    QRectF rect;
    // An object moves down by as much as the objects above it that share
    // some of its width have grown.
    bool shiftWithGrowth = true;
};

// A text box. Its text holds expressions in brackets, expanded when the band
// is laid out: [Data."FIELD"] (the field of that report dataset's current
// row; inside a data band, the band's row), [PAGE#], [TOTALPAGES#], [LINE#],
// [DATE] and [TIME] (the moment of preparation in the regional short date and
// long time formats), and any other name, which the report's get-value
// callback answers (nothing when it leaves the value untouched). Brackets
// inside the values are left alone.
class TReportMemo : public TReportObject
{
public:
    QString text;
    TFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    // The text is simple HTML: <b>, <i>, <u>, <s>, <sub>, <sup>, <br> and
    // <font color=...> format it; anything else prints as written. Line
    // breaks of the text break the line in both modes.
    bool html = false;
    // The text is Qt rich text, taken as it is (paragraphs, lists, tables of
    // a letter's body); html is then ignored. It fetches nothing: its <img>
    // show the pictures of `images` by the source they name, any other
    // picture shows as nothing.
    bool richText = false;
    QHash<QString, QImage> images;
    bool wordWrap = true;
    // The box grows downwards to fit its text (never shrinks below rect).
    bool stretch = false;
    TFrame frame;
    QColor fill;
    // A fill decided per row; std::nullopt keeps `fill`.
    std::function<std::optional<QColor>(const TReportContext &)> highlight;
    // Room between the box and its text.
    double paddingX = 0.5;
    double paddingY = 0.3;
};

// A picture: the bytes of a dataset field (any image format Qt reads), a
// file whose name may hold expressions, or an image given as it is (read by
// the caller, which then knows when it could not be). A picture that cannot
// be read leaves its box empty.
class TReportPicture : public TReportObject
{
public:
    QString dataSet; // the report dataset's user name
    QString field;
    QString fileName;
    QImage image; // when set, dataSet/field and fileName are not looked at
    bool center = true;
    bool keepAspectRatio = true;
    bool transparent = false;
    TFrame frame;
};

// A bar chart: one bar per category, each stacked from its series' values
// (bottom first), coloured per series, the bar's note above it, the
// category's label below, the series named in a legend above the plot.
// Values are counts or amounts, never negative; the highest bar fills the
// plot. Drawn as boxes and texts of the prepared page, so a PDF keeps its
// labels as text.
class TReportChart : public TReportObject
{
public:
    struct Series
    {
        QString name;
        QColor color;
    };
    struct Bar
    {
        QString label;
        std::vector<double> values; // one per series
        QString note;
    };
    std::vector<Series> series;
    std::vector<Bar> bars;
    TFont font{QStringLiteral("Arial"), 7};
    TFrame frame;
};

// Title bands print once before the data bands, summary bands once after
// them (a letter: its body in a title band, the signature in a summary).
enum class TBandKind { PageHeader, Title, MasterData, Summary, PageFooter };

class TReportBand
{
public:
    explicit TReportBand(TBandKind bandKind)
        : kind(bandKind)
    {
    }

    template<typename T>
    T &add(const QString &objectName, const QRectF &rect)
    {
        auto object = std::make_unique<T>();
        object->name = objectName;
        object->rect = rect;
        T &added = *object;
        objects.push_back(std::move(object));
        return added;
    }

    TBandKind kind;
    QString name;
    double height = 0;
    // The band grows with its objects; otherwise they are cut at its height.
    bool stretch = false;
    // Data bands: the report dataset printed once per row.
    QString dataSet;
    // A row taller than what is left of the page continues on the next one,
    // split between two lines of its text; otherwise a row that fits on a
    // page of its own starts a new page.
    bool allowSplit = true;
    std::vector<std::unique_ptr<TReportObject>> objects;
};

// A band report: one page design (paper, margins, a page header, title
// bands, data bands printed one after another, summary bands, a page footer), prepared into pages that go to
// a PDF file, a printer or a preview. Layout and rendering are in
// millimetres, independent of the output's resolution.
class TReport : public QObject
{
    Q_OBJECT

public:
    using GetValueHandler = std::function<void(const QString &VarName, variant::Variant &Value)>;

    struct Variable
    {
        QString category;
        QString name;
    };

    explicit TReport(QObject *owner = nullptr);
    ~TReport() override;

    // The file name "Exportar a PDF" suggests (no folder); the report's
    // name with ".pdf" when empty.
    QString exportFileName;

    // ---- Template ----
    QSizeF paperSize{210, 297};
    QMarginsF margins{10, 10, 10, 10};
    std::vector<Variable> variables;
    // Preparing and painting raise EReportTimeout once this has passed.
    QDeadlineTimer deadline{QDeadlineTimer::Forever};

    TReportBand &addBand(TBandKind kind, const QString &bandName, double height);
    const std::vector<std::unique_ptr<TReportBand>> &bands() const { return m_bands; }
    void clearBands() { m_bands.clear(); }

    // The datasets the template names; not owned.
    void addDataSet(TReportDataSet *dataSet);
    TReportDataSet *findDataSet(const QString &userName) const;

    void setOnGetValue(GetValueHandler handler) { m_onGetValue = std::move(handler); }

    // ---- Running ----

    // Lays the template out over the datasets as they are now (their
    // cursors are not moved) and keeps the pages; the previous pages are
    // discarded. Raises what the datasets or the callback raise. The pages'
    // texts keep their layouts for the file or printout that follows
    // (ExportToPdf, Print, TPreparedReport::toPdf), which then only paints.
    void PrepareReport();
    // The last prepared pages (empty before the first preparation).
    QSharedPointer<const TPreparedReport> PreparedPages() const { return m_prepared; }

    // Prepares anew and shows the pages: in the preview assigned to the
    // report, or else in a window of its own. These pages keep no layouts:
    // the preview lays out the page it shows, and its export and printout
    // lay the texts out again.
    void ShowReport();
    TReportPreview *Preview() const { return m_preview; }
    void setPreview(TReportPreview *preview) { m_preview = preview; }
    // The report's own preview window, when ShowReport made one.
    QWidget *PreviewWindow() const { return m_window; }

    // Prepare first when nothing is prepared yet. The pages then keep their
    // text but not its layout (TPreparedReport::dropLayouts): a file or a
    // printout is the usual end of a preparation, and a large report's
    // layouts are large.
    void ExportToPdf(const QString &fileName);
    void Print(QPrinter &printer);
    // The system's default printer; raises rtl::Exception when there is none.
    void Print();

private:
    void prepare(bool keepLayouts);

    std::vector<std::unique_ptr<TReportBand>> m_bands;
    std::vector<QPointer<TReportDataSet>> m_dataSets;
    GetValueHandler m_onGetValue;
    QSharedPointer<TPreparedReport> m_prepared;
    QPointer<TReportPreview> m_preview;
    QPointer<QWidget> m_window;

    friend class ReportBuilder;
};

} // namespace report

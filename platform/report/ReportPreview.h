// TReportPreview: a report's prepared pages shown one at a time with navigation, zoom, search, print and PDF export.
#pragma once

#include "PreparedReport.h"

#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QToolButton;

class QHBoxLayout;

namespace report {

class TReport;

// Shows the prepared pages of a report one at a time: page navigation, zoom
// (fixed steps, page width, whole page), search (next match, across pages,
// the boxes holding it marked), printing on the default printer and export
// to PDF. Failures show as the application's error message.
class TReportPreview : public QWidget
{
    Q_OBJECT

public:
    explicit TReportPreview(QWidget *parent = nullptr);
    ~TReportPreview() override;

    void setReport(TReport *report, QSharedPointer<const TPreparedReport> pages);
    QSharedPointer<const TPreparedReport> pages() const { return m_pages; }

    int pageCount() const;
    // From 1; 0 when there is nothing to show.
    int currentPage() const { return m_page; }
    void setCurrentPage(int page);
    void firstPage() { setCurrentPage(1); }
    void priorPage() { setCurrentPage(m_page - 1); }
    void nextPage() { setCurrentPage(m_page + 1); }
    void lastPage() { setCurrentPage(pageCount()); }

    // 1.0 shows the page at its real size on a 96 dpi screen.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    void zoomToPageWidth();
    void zoomToWholePage();

    // The next box holding the text, from the current match on (wrapping to
    // the first page); goes to its page and marks it. False when none holds it.
    bool find(const QString &text);
    // The boxes marked on the current page (indexes into its items).
    const std::vector<int> &marked() const { return m_marked; }

    void print();
    // Writes the pages to fileName, ".pdf" added when it has another ending
    // or none; the file is the owner's alone (the reports name people).
    void exportToPdf(const QString &fileName);
    // Where "Exportar a PDF" asks for the file name, given the suggested
    // path; a save dialog unless set. An empty answer cancels.
    void setSaveFileNameProvider(std::function<QString(const QString &suggested)> provider)
    {
        m_saveFileName = std::move(provider);
    }
    // The folder "Exportar a PDF" suggests (made, owner-only, when missing);
    // the user's documents when none is set.
    void setExportFolder(const QString &folder) { m_exportFolder = folder; }
    // The folder and the report's export file name.
    QString suggestedExportPath() const;

    // The page as shown, marks included.
    QImage renderedPage() const;

    // Puts a caller's control on a row of its own under the tool bar (a
    // choice that belongs to the reports the caller shows); the row takes
    // ownership and takes no room while its controls are hidden. The caller
    // shows and hides them.
    void addToolWidget(QWidget *widget);

Q_SIGNALS:
    void reportShown();
    void closeRequested();
    void pageChanged(int page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void updateControls();
    void showError(const std::exception &error);
    double pagePixelsPerMm() const;

    QPointer<TReport> m_report;
    QSharedPointer<const TPreparedReport> m_pages;
    int m_page = 0;
    double m_zoom = 1.0;
    enum class Fit { None, Width, Page } m_fit = Fit::None;
    bool m_rendering = false;
    QString m_findText;
    int m_findPage = 0;
    int m_findItem = -1;
    std::vector<int> m_marked;
    std::function<QString(const QString &)> m_saveFileName;
    QString m_exportFolder;

    QHBoxLayout *m_extraLayout = nullptr;
    QToolButton *m_first = nullptr;
    QToolButton *m_prior = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_pageCount = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_last = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_findButton = nullptr;
    QToolButton *m_printButton = nullptr;
    QToolButton *m_exportButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_view = nullptr;
};

} // namespace report

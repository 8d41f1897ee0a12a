// TZsFecha, the suite's date-picker button that drops a month calendar beside a date edit.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QToolButton>

class QCalendarWidget;
class QDate;
class QFrame;

namespace ui {

// The suite's date-picker button: a small flat button beside a date edit
// that drops down a month calendar.
//
// The calendar opens on the edit's date when the edit's text reads as a date
// under the regional short date format (rtl::FormatSettings()), on today
// otherwise. Choosing a day (a click, or Enter on the day under the cursor)
// writes it into the edit as a text that the regional StrToDate and
// StrToDateTime read back (rtl::DateToInputStr: the regional short date, or
// its numbers when that has month names), gives the edit the focus, keeps
// the text in DateText and emits datePicked.
// Escape, or a click outside, closes the calendar and changes nothing.
// The date is never held as anything but text.
//
// The button follows the enabled state of its edit.
class TZsFecha : public QToolButton
{
    Q_OBJECT

public:
    explicit TZsFecha(QWidget *parent = nullptr);
    ~TZsFecha() override;

    // The date edit the picker reads and writes; may be none (the picker
    // then only keeps DateText). Not owned.
    QLineEdit *Edit() const { return m_edit; }
    void setEdit(QLineEdit *edit);

    // The text of the last date picked; empty before the first.
    const QString &DateText() const { return m_dateText; }

    // Opens and closes the calendar (a click on the button opens it).
    void showCalendar();
    void hideCalendar();
    bool isCalendarVisible() const;
    // The calendar of the drop-down, made on first use.
    QCalendarWidget *calendar();

    QSize sizeHint() const override;

Q_SIGNALS:
    // A date was picked; the edit already holds dateText.
    void datePicked(const QString &dateText);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ensurePopup();
    void pick(const QDate &date);
    void placePopup();

    QPointer<QLineEdit> m_edit;
    QString m_dateText;
    QFrame *m_popup = nullptr;             // child of this button (a popup window)
    QCalendarWidget *m_calendar = nullptr; // child of m_popup
};

} // namespace ui

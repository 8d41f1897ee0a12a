// The date picker's drop-down calendar: its glyph, placement on screen, Spanish names, keys and the text it writes.
#include "DatePicker.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

#include <QCalendarWidget>
#include <QLocale>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

// A small leaf of a wall calendar: the button's glyph. QIcon derives the
// disabled look from it.
QIcon calendarGlyph()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x5A, 0x5A, 0x5A));
    p.setBrush(Qt::white);
    p.drawRect(1, 2, 13, 12);
    p.fillRect(2, 3, 12, 3, QColor(0xC0, 0x39, 0x2B));
    p.fillRect(4, 1, 1, 3, QColor(0x5A, 0x5A, 0x5A));
    p.fillRect(11, 1, 1, 3, QColor(0x5A, 0x5A, 0x5A));
    // Three rows of four day marks: x runs over 3, 6, 9 and 12, y over 7, 9 and 11, which keeps
    // them inside the frame and below the red header.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col)
            p.fillRect(3 + col * 3, 7 + row * 2, 2, 1, QColor(0x70, 0x70, 0x70));
    }
    p.end();
    return QIcon(pixmap);
}

} // namespace

TZsFecha::TZsFecha(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    // Without focus of its own, the button leaves the keyboard focus where it was when it is
    // clicked.
    setFocusPolicy(Qt::NoFocus);
    setIcon(calendarGlyph());
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(this, &QToolButton::clicked, this, &TZsFecha::showCalendar);
}

TZsFecha::~TZsFecha()
{
    // The edit may have been destroyed first; the QPointer then reads null and there is no filter
    // to remove.
    if (m_edit)
        m_edit->removeEventFilter(this);
}

void TZsFecha::setEdit(QLineEdit *edit)
{
    if (edit == m_edit)
        return;
    if (m_edit)
        m_edit->removeEventFilter(this);
    m_edit = edit;
    if (edit != nullptr) {
        edit->installEventFilter(this);
        // The filter reports only later changes, so the present state is copied once here. Setting
        // no edit leaves the button's enabled state as it is.
        setEnabled(edit->isEnabled());
    }
}

QSize TZsFecha::sizeHint() const
{
    return QSize(22, 22);
}

void TZsFecha::ensurePopup()
{
    if (m_popup != nullptr)
        return;
    // Owned by the button; the window flag makes it a drop-down that Qt
    // closes on a click outside.
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setFrameShape(QFrame::StyledPanel);
    m_popup->setFrameShadow(QFrame::Plain);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(1, 1, 1, 1);
    m_calendar = new QCalendarWidget(m_popup);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    // Month and day names in Spanish whatever the machine's locale (C
    // gives English ones); a Spanish locale keeps its own.
    const QLocale system;
    m_calendar->setLocale(system.language() == QLocale::Spanish ? system
                                                                : QLocale(QLocale::Spanish, QLocale::Colombia));
    layout->addWidget(m_calendar);
    // Keys go to whichever part of the calendar has the focus.
    m_calendar->installEventFilter(this);
    for (QWidget *part : m_calendar->findChildren<QWidget *>())
        part->installEventFilter(this);
    connect(m_calendar, &QCalendarWidget::clicked, this, &TZsFecha::pick);
    connect(m_calendar, &QCalendarWidget::activated, this, &TZsFecha::pick);
}

QCalendarWidget *TZsFecha::calendar()
{
    ensurePopup();
    return m_calendar;
}

bool TZsFecha::isCalendarVisible() const
{
    return m_popup != nullptr && m_popup->isVisible();
}

void TZsFecha::showCalendar()
{
    ensurePopup();
    rtl::TDateTime value = 0;
    // Without an edit the calendar reopens on the last date picked.
    const QString text = m_edit ? m_edit->text() : m_dateText;
    QDate shown = QDate::currentDate();
    if (rtl::TryStrToDate(text, value, rtl::FormatSettings())) {
        const QDate parsed = rtl::toQDate(value);
        // A date the calendar cannot select is treated like unreadable text: shown stays on today.
        if (parsed >= m_calendar->minimumDate() && parsed <= m_calendar->maximumDate())
            shown = parsed;
    }
    m_calendar->setSelectedDate(shown);
    // The page is set as well as the selection, so the right month shows even if the user had
    // paged away and the selected date is unchanged.
    m_calendar->setCurrentPage(shown.year(), shown.month());
    placePopup();
    m_popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void TZsFecha::hideCalendar()
{
    if (m_popup != nullptr)
        m_popup->hide();
}

void TZsFecha::placePopup()
{
    m_popup->adjustSize();
    const QWidget *anchor = m_edit ? static_cast<const QWidget *>(m_edit.data()) : this;
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    const QSize size = m_popup->sizeHint();
    if (const QScreen *s = screen()) {
        // Open upwards when there is no room below, and stay on the screen.
        const QRect area = s->availableGeometry();
        // QRect::bottom() is the last row inside, hence the + 1. With bottom() 1079, an edit 24
        // high at y 1000 and a popup 200 high, 1024 + 200 exceeds 1080, so the popup moves up to y
        // 800.
        if (at.y() + size.height() > area.bottom() + 1)
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - size.height());
        // std::clamp needs its lower bound not above its upper one; the inner max ensures that for
        // a popup wider than the screen, which then starts at the left border.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::max(at.y(), area.top()));
    }
    m_popup->move(at);
}

void TZsFecha::pick(const QDate &date)
{
    // A double click can report the same day through both clicked and activated; the first call
    // hides the popup, so the second stops here.
    if (!isCalendarVisible() || !date.isValid())
        return;
    m_popup->hide();
    m_dateText = rtl::DateToInputStr(rtl::fromQDate(date));
    if (m_edit) {
        m_edit->setText(m_dateText);
        m_edit->setFocus(Qt::PopupFocusReason);
    }
    // Emitted last, so that a receiver finds the popup closed and both the edit and DateText up to
    // date.
    Q_EMIT datePicked(m_dateText);
}

bool TZsFecha::eventFilter(QObject *watched, QEvent *event)
{
    // The kind first: the edit's own destructor sends events while it is
    // no QLineEdit any more, and m_edit may only be read as one.
    if (event->type() == QEvent::EnabledChange && watched == m_edit) {
        setEnabled(m_edit->isEnabled());
    } else if (event->type() == QEvent::KeyPress && m_popup != nullptr && watched->isWidgetType()
               && m_popup->isAncestorOf(static_cast<QWidget *>(watched))) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            hideCalendar();
            return true;
        }
    }
    return QToolButton::eventFilter(watched, event);
}

} // namespace ui

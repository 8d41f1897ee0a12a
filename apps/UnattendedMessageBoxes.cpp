// The event filter that writes each message box to standard error and presses its default button once it shows.
#include "UnattendedMessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTextStream>

using namespace Qt::StringLiterals;

UnattendedMessageBoxes::UnattendedMessageBoxes(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

UnattendedMessageBoxes::~UnattendedMessageBoxes()
{
    qApp->removeEventFilter(this);
}

bool UnattendedMessageBoxes::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show)
        return false;
    auto *box = qobject_cast<QMessageBox *>(watched);
    if (box == nullptr)
        return false;
    QTextStream(stderr) << box->windowTitle() << u": "_s << box->text() << Qt::endl;
    // Answered from the box's own event loop, which starts after the show.
    QMetaObject::invokeMethod(
        box,
        [answered = QPointer<QMessageBox>(box)] {
            if (answered.isNull())
                return;
            QAbstractButton *button = answered->defaultButton();
            if (button == nullptr && !answered->buttons().isEmpty())
                button = answered->buttons().constFirst();
            // A box without buttons has nothing to click; reject() closes it instead.
            if (button != nullptr)
                button->click();
            else
                answered->reject();
        },
        Qt::QueuedConnection);
    return false;
}

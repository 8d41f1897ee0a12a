// For runs nobody watches: every message box of the process written to standard error and answered by default.
#pragma once

#include <QObject>

// For runs nobody watches: every message box of the process, the module's
// included, is written to standard error and answered with its default
// button (its first one when it has none) as soon as it shows.
class UnattendedMessageBoxes : public QObject
{
    Q_OBJECT

public:
    explicit UnattendedMessageBoxes(QObject *parent = nullptr);
    ~UnattendedMessageBoxes() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

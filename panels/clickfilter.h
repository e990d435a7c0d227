#pragma once

#include <QObject>

// Makes any widget clickable: emits clicked when the left button is released over it.
class ClickFilter : public QObject
{
    Q_OBJECT
public:
    // Installs itself on target, as its child.
    explicit ClickFilter(QWidget* target);

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

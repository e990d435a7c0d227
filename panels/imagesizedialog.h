#pragma once

#include <QDialog>
#include <QSize>

class QRadioButton;
class QSpinBox;

// The size of a saved chart image: the size shown, or one the operator types (for a
// report page or a slide). Object names: "shownSizeRadio", "chosenSizeRadio",
// "imageWidthSpin", "imageHeightSpin".
class ImageSizeDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MinSide = 100;
    static constexpr int MaxSide = 10000;

    explicit ImageSizeDialog(const QSize& shown, QWidget* parent = nullptr);
    QSize chosenSize() const;

private:
    QSize m_shown;
    QRadioButton* m_shownRadio = nullptr;
    QSpinBox* m_width = nullptr;
    QSpinBox* m_height = nullptr;
};

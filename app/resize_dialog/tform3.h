#pragma once

#include "platform/widgets/integer_edit.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSize>
#include <functional>

// The resize dialog: new width and height in pixels, kept in the picture's proportions,
// and the JPEG quality. It opens with the size last confirmed (newSize; its height is set
// last, so the width follows the picture's proportions) and the quality. Every change of the
// quality field writes it to quality, also when the dialog is then cancelled; confirming
// hands the size and the quality to resize, which resizes the picture on show.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    using Resize = std::function<void(QSize size, int quality)>;
    // file is the picture on show, pictureSize its size in pixels.
    TForm3(QWidget* owner, const QString& file, QSize pictureSize, QSize newSize, int& quality,
           Resize resize);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit1 = nullptr;                      // new width
    QLineEdit* Edit2 = nullptr;                      // new height
    platform::IntegerEdit* cyEditInteger1 = nullptr; // JPEG quality
    QPushButton* Button1 = nullptr;                  // confirm
    QPushButton* Button2 = nullptr;                  // cancel

    int OldW = 0;
    int OldH = 0;
    bool Edit1Changing = false;
    bool Edit2Changing = false;

    void Edit1Change();          // a new width sets the height in proportion
    void Edit2Change();          // a new height sets the width in proportion
    void cyEditInteger1Change(); // keeps the quality within 1 to 100
    void Button1Click();         // hands the size and the quality to resize
    void Button2Click();         // close without touching the file

    void done(int result) override;

private:
    void FormCreate(const QString& file, QSize pictureSize, QSize newSize);
    void FormClose();
    void updateConfirm();

    int& quality_;
    Resize resize_;
};

#pragma once

#include "platform/integer_edit.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TForm1;

// The resize dialog: new width and height in pixels, kept in the picture's proportions,
// and the JPEG quality. Confirming asks the window to resize the picture on show to that
// size at that quality.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(TForm1& owner);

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
    void Button1Click();         // asks the window to resize the picture on show
    void Button2Click();         // close without touching the file

    void done(int result) override;

private:
    void FormCreate();
    void FormClose();
    void updateConfirm();

    TForm1& form_;
};

/*
 * Asks for a new picture size and JPEG quality and runs the resize while the dialog is still open.
 * The two size fields drive each other through their textChanged handlers, with a pair of flags
 * stopping the echo, and both handlers refresh the confirm button. The quality goes straight to
 * the caller's variable, which must therefore outlive the dialog.
 */
#include "app/resize_dialog/tform3.h"

#include "app/logic/resize_rules.h"
#include "app/logic/settings_file.h"
#include "app/main_window/texts.h"
#include "app/waiting/wait_until.h"

#include <QRegularExpressionValidator>
#include <utility>

using platform::numberIn;

TForm3::TForm3(QWidget* owner, const QString& file, QSize pictureSize, QSize newSize, int& quality,
               Resize resize)
    : QDialog(owner), quality_(quality), resize_(std::move(resize)) {
    setWindowTitle(QStringLiteral("Neue Bildgröße in Pixel"));
    setFixedSize(510, 204);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    Label1 = new QLabel(this);
    Label1->move(17, 10);
    Label2 = new QLabel(this);
    Label2->move(17, 33);
    (new QLabel(QStringLiteral("Neue Größe"), this))->move(17, 64);
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(112, 63, 80, 23);
    Edit1->setValidator(digits);
    (new QLabel(QStringLiteral("X"), this))->move(199, 67);
    Edit2 = new QLineEdit(this);
    Edit2->setGeometry(214, 63, 80, 23);
    Edit2->setValidator(digits);
    (new QLabel(QStringLiteral("JPEG Qualität"), this))->move(17, 104);
    cyEditInteger1 = new platform::IntegerEdit(this);
    cyEditInteger1->setGeometry(112, 103, 80, 23);
    cyEditInteger1->setLimits(1, 100);
    cyEditInteger1->setText(QString::number(kDefaultJpgQuality));
    Button1 = new QPushButton(QStringLiteral("Größe ändern"), this);
    Button1->setGeometry(93, 145, 123, 25);
    Button1->setEnabled(false);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Abbrechen"), this);
    Button2->setGeometry(288, 145, 123, 25);

    // The signals are connected only now, after the default quality was put in the field: earlier,
    // that default could overwrite the caller's quality before FormCreate reads it.
    connect(Edit1, &QLineEdit::textChanged, this, &TForm3::Edit1Change);
    connect(Edit2, &QLineEdit::textChanged, this, &TForm3::Edit2Change);
    connect(cyEditInteger1, &platform::IntegerEdit::changed, this, &TForm3::cyEditInteger1Change);
    connect(Button1, &QPushButton::clicked, this, [this] {
        Button1Click();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
    FormCreate(file, pictureSize, newSize);
}

void TForm3::FormCreate(const QString& file, QSize pictureSize, QSize newSize) {
    Edit1Changing = false;
    Edit2Changing = false;
    Label1->setText(texts::pictureCaption(file));
    Label1->adjustSize();
    OldW = pictureSize.width();
    OldH = pictureSize.height();
    Label2->setText(QStringLiteral("Aktuelle Größe: %1 x %2 Pixel").arg(OldW).arg(OldH));
    Label2->adjustSize();
    // OldW and OldH must be set by now, since the handlers skip the proportion while either is 0.
    // For a 4000 x 3000 picture and a newSize of 800 x 300, the width first sets the height to
    // 600; the height of 300 then sets the width to 400, and the dialog opens with 400 x 300.
    Edit1->setText(QString::number(newSize.width()));
    Edit2->setText(QString::number(newSize.height()));
    cyEditInteger1->setValue(quality_);
}

void TForm3::updateConfirm() {
    Button1->setEnabled(numberIn(Edit1->text(), 0) >= 1 && numberIn(Edit2->text(), 0) >= 1);
}

// setText on the other field runs Edit2Change before it returns. The flag, still set then, keeps
// that call from writing back and altering the number being typed. With 4000 x 3000, typing 800
// puts 600 in the height. A width of 0 leaves the height as it is.
void TForm3::Edit1Change() {
    Edit1Changing = true;
    const int w = numberIn(Edit1->text(), OldW);
    if (w != 0 && OldW != 0 && OldH != 0 && !Edit2Changing)
        Edit2->setText(proportionalSide(OldW, OldH, w));
    updateConfirm();
    Edit1Changing = false;
}

void TForm3::Edit2Change() {
    Edit2Changing = true;
    const int h = numberIn(Edit2->text(), OldH);
    if (h != 0 && OldH != 0 && OldW != 0 && !Edit1Changing)
        Edit1->setText(proportionalSide(OldH, OldW, h));
    updateConfirm();
    Edit2Changing = false;
}

void TForm3::cyEditInteger1Change() {
    const int q = cyEditInteger1->value();
    // If this correction signals a change again, the nested call finds a valid value and goes no
    // deeper. The field is read afresh below, so the caller gets the corrected number.
    if (validJpgQuality(q) != q) cyEditInteger1->setValue(validJpgQuality(q));
    quality_ = cyEditInteger1->value();
}

void TForm3::Button1Click() {
    // Disabled before the pending events run, so that a second click waiting among them cannot
    // start another resize.
    for (QWidget* w : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2),
                       static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2),
                       static_cast<QWidget*>(cyEditInteger1)})
        w->setEnabled(false);
    waiting::runPendingEvents(); // the disabled dialog is drawn
    const int w = numberIn(Edit1->text(), 0);
    const int h = numberIn(Edit2->text(), 0);
    if (w <= 0 || h <= 0) return;
    const int quality = validJpgQuality(cyEditInteger1->value());
    if (quality != cyEditInteger1->value()) cyEditInteger1->setValue(quality);
    resize_(QSize(w, h), quality);
}

void TForm3::Button2Click() {
    reject();
}

// Accepting, cancelling and closing by the title bar all end in done(), so the quality is written
// back on each of these ways out.
void TForm3::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TForm3::FormClose() {
    quality_ = cyEditInteger1->value();
}

#pragma once

#include "app/logic/print_geometry.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

// The preview page of the scale dialog: white, with the picture drawn where the chosen
// scale puts it.
class PreviewPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setPreview(const QImage& picture, const printing::Placement& placement);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    printing::Placement placement_{0, 0, 0, 0};
};

// The print scale dialog: the printer's name, a slider of 1 to 100 per cent of the size at
// which the picture fits the page, and an A4 preview turned like the printer's page.
// Every change of the slider writes the chosen scale to printScale.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    TForm2(QWidget* owner, const QImage& picture, bool landscape, const QString& printerName,
           double& printScale);

    QLineEdit* Edit1 = nullptr;
    QSlider* TrackBar1 = nullptr;
    PreviewPage* Panel1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QTimer* Timer1 = nullptr;

    double FitScale = 0;
    double PreviewScale = 0;
    printing::Placement PreviewRect{0, 0, 0, 0};
    QSize previewPageSize() const { return Panel1->size(); }

    void TrackBar1Change();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate(bool landscape);
    void FormShow();

    QImage PreviewPicture;
    double& printScale_;
    bool shownOnce_ = false;
};

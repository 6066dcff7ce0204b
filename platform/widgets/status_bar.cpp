/*
 * Keeps the panel widths apart from the labels' geometry, which is worked out again from them
 * after a width is set and on each resize.
 */
#include "platform/widgets/status_bar.h"

#include <QFontMetrics>

namespace platform {

StatusPanels::StatusPanels(QWidget* parent) : QWidget(parent) {
    for (int i = 0; i < kPanels; ++i) {
        auto* label = new QLabel(this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setIndent(2);
        label->setTextFormat(Qt::PlainText);
        labels_[i] = label;
    }
}

QString StatusPanels::text(int panel) const {
    return labels_.at(panel)->text();
}

void StatusPanels::setText(int panel, const QString& text) {
    labels_.at(panel)->setText(text);
}

int StatusPanels::panelWidth(int panel) const {
    return widths_.at(panel);
}

void StatusPanels::setPanelWidth(int panel, int width) {
    widths_.at(panel) = width;
    placePanels();
}

int StatusPanels::textWidth(const QString& text) const {
    // Counts the text alone: a panel needs room for the label's frame and indent besides this to
    // show the text whole.
    return QFontMetrics(labels_[0]->font()).horizontalAdvance(text);
}

void StatusPanels::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePanels();
}

// With widths 100, 50, 80 and 60 in a bar 400 wide, the last panel starts at 230 and gets max(60,
// 170) = 170.
void StatusPanels::placePanels() {
    int x = 0;
    for (int i = 0; i < kPanels; ++i) {
        // The last panel takes at least the rest of the bar.
        const int w = (i == kPanels - 1) ? std::max(widths_[i], width() - x) : widths_[i];
        labels_[i]->setGeometry(x, 0, w, height());
        x += widths_[i];
    }
}

} // namespace platform

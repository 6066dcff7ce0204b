#pragma once

#include "platform/widgets/room.h"

#include <QLabel>
#include <QWidget>
#include <array>

namespace platform {

// A status bar of a fixed number of panels laid side by side, each with its own width.
// Panels that reach beyond the window's edge are cut off, as on any panel status bar.
class StatusPanels : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanels = 4;
    explicit StatusPanels(QWidget* parent = nullptr);

    QString text(int panel) const;
    void setText(int panel, const QString& text);
    int panelWidth(int panel) const;
    void setPanelWidth(int panel, int width);
    // Width in pixels of text in the status bar's font.
    int textWidth(const QString& text) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePanels();
    std::array<QLabel*, kPanels> labels_{};
    std::array<int, kPanels> widths_{};
};

} // namespace platform

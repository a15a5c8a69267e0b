#pragma once

#include <QPushButton>

namespace zentrik {

// A push button whose caption wraps onto several lines when the button is
// too narrow for it, as "Begin Timer" on its small square button must.
class WrappingButton final : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zentrik

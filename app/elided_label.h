#pragma once

// A static text that ends in "..." when it does not fit its width.

#include <QLabel>

class ElidedLabel : public QLabel {
   public:
    using QLabel::QLabel;

   protected:
    void paintEvent(QPaintEvent *event) override;
};

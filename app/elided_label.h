#pragma once

// A static text that ends in "..." when it does not fit its width.

#include <QLabel>

class ElidedLabel : public QLabel {
   public:
    using QLabel::QLabel;

    // The text as drawn: whole, or cut short with an ellipsis at its end.
    QString ShownText() const;

   protected:
    void paintEvent(QPaintEvent *event) override;
};

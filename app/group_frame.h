#pragma once

// A group box in the classic dialog look: an etched frame whose top line runs
// through the middle of its title.

#include <QWidget>

class GroupFrame : public QWidget {
   public:
    explicit GroupFrame(const QString &title, QWidget *parent = nullptr);

   protected:
    void paintEvent(QPaintEvent *event) override;

   private:
    QString title_;
};

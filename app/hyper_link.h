#pragma once

// A static text that opens a web address when clicked: underlined, blue at
// all times (there is no hover or visited colour), with the pointing-hand
// cursor.

#include <QLabel>
#include <functional>

#include "link_colour.h"

class CHyperLink : public QLabel {
   public:
    static constexpr unsigned kLinkColour = ::kLinkColour;  // 0x00BBGGRR

    using Opener = std::function<void(const QString &address)>;

    explicit CHyperLink(QWidget *parent = nullptr);

    void SetLinkAddress(const QString &address) { address_ = address; }
    const QString &LinkAddress() const { return address_; }
    // Replaces the desktop's URL handler (tests).
    void SetOpener(Opener opener) { opener_ = std::move(opener); }

   protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

   private:
    // The link's look, set by the constructor: an underlined copy of the font
    // inherited from the parent (a dialog has its font before its controls
    // are made), the link colour, the hand cursor.
    void ApplyLinkLook();

    QString address_;
    Opener opener_;
};

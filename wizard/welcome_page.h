#pragma once

#include "wizard/clip_mend_page.h"
#include "wizard/html_ctrl.h"

// The first page: the welcome document and Next.
class CClipMendWelcomePage : public CClipMendPage {
    Q_OBJECT

public:
    explicit CClipMendWelcomePage(QWidget* parent = nullptr);

private:
    // Takes the place of the layout's placeholder 1002 when the page is built.
    CHtmlCtrl htmlView;
};

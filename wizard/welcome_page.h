#pragma once

#include "wizard/clip_mend_page.h"

// The first page: the welcome document and Next.
class CClipMendWelcomePage : public CClipMendPage {
    Q_OBJECT

public:
    explicit CClipMendWelcomePage(QWidget* parent = nullptr);
    void OnSetActive() override;
};

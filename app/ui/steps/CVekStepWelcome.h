// CVekStepWelcome: the wizard's first step - the product's name and a short
// description over the background picture (bitmap 6200, when the resources
// have one), and a link to the maker's site.
//
// Relies on WizardTableStep, CVekColorStatic and CVekHyperLink.
// Guarantees: the product name shows one ampersand and no platform word
// ("x86 ", "x64 "). User-interface thread only.
#pragma once

#include "WizardTableStep.h"

#include <QPixmap>

class CVekStepWelcome : public WizardTableStep {
    Q_OBJECT

public:
    enum ControlId { IDC_PRODUCT_NAME = 3506, IDC_DESCRIPTION = 301, IDC_FEATURES = 302, IDC_LINK = 305 };
    static constexpr int kBackgroundBitmapId = 6200;

    CVekStepWelcome(CVekAppState* state, QWidget* parent = nullptr);

    // The product title as the name static's template text: "&" doubled,
    // "x86 " and "x64 " removed.
    static QString ProductNameText(const QString& title);

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_background;
};

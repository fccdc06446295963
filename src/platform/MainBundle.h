#pragma once

#include "platform/Bundle.h"

#include <QVariantMap>

// The Info values this build was configured with.
class MainBundle final : public Bundle {
public:
    MainBundle() : m_info(builtInInfo()) {}
    explicit MainBundle(QVariantMap info) : m_info(std::move(info)) {}

    QVariant infoValue(QString const& key) const override { return m_info.value(key); }

    static QVariantMap builtInInfo();

private:
    QVariantMap m_info;
};

#include "multimeterpanel.h"

MultiMeterPanel::MultiMeterPanel(QWidget* parent) : QWidget(parent) {}

bool MultiMeterPanel::isConnected() const
{
    return false;
}

bool MultiMeterPanel::isTcpMode() const
{
    return false;
}

void MultiMeterPanel::disconnectAll() {}

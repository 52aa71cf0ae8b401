/*
 * Release deletes the object; BrInterfaceReleaser routes program-side ownership through that
 * virtual Release and skips null.
 */
#include "plugins/contract/BrInterface.h"

void BrInterface::Release() {
    delete this;
}

bool BrInterface::IsOpen() {
    return opened.load();
}

BrInterface::~BrInterface() = default;

void BrInterfaceReleaser::operator()(BrInterface* iface) const {
    if (iface != nullptr) iface->Release();
}

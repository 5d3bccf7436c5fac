/*
 * Keeps the ownership tree of components: construction registers a child with its owner, and
 * destruction removes it from there after deleting its own children. An owned component must come
 * from new, since its owner may delete it.
 */
#include <algorithm>

#include "Classes.h"

TComponent::TComponent(TComponent *AOwner) {
    if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Last made, first destroyed; a child whose owner is already cleared does not call back.
    while (!FComponents.empty()) {
        // The list is read afresh on each pass, so a child's destructor may itself delete
        // siblings.
        TComponent *Child = FComponents.back();
        FComponents.pop_back();
        Child->FOwner = nullptr;
        delete Child;
    }
    if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

TComponent *TComponent::Components(int Index) const {
    if (Index < 0 || Index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FComponents[static_cast<std::size_t>(Index)];
}

void TComponent::InsertComponent(TComponent *Component) {
    FComponents.push_back(Component);
    Component->FOwner = this;
}

void TComponent::RemoveComponent(TComponent *Component) {
    // Later siblings move down one index, which matters to loops that delete while counting up.
    std::erase(FComponents, Component);
    Component->FOwner = nullptr;
}

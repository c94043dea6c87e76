/*
 * Owns the single state object behind Shared and derives the saver's names from its title.
 */
#include "core/SharedState.h"

namespace amorella {

namespace {
SharedState state;
}

SharedState &Shared()
{
    return state;
}

void ResetSharedState()
{
    state = SharedState{};
}

std::string SaverName()
{
    const std::string &title = state.AppTitle;
    // substr throws when its start lies past the end, so shorter titles give an empty name.
    return title.size() > 9 ? title.substr(9) : std::string();
}

std::string SaverDisplayName(std::string &savedTitle)
{
    if (state.AppTitle.rfind("SCRNSAVE:", 0) != 0)
        return state.AppTitle;
    savedTitle = state.AppTitle;
    return SaverName() + " Screen Saver";
}

} // namespace amorella

/*
 * Current() reads the offset and the user name through HostOffsetMinutes and CurrentUserName each
 * time it is called.
 */
#include "app/config/HostFacts.h"

#include "attendant/UserServices.h"
#include "model/EditorRules.h"

namespace lumlog::app {

HostFacts HostFacts::Current() {
    return {.utcOffsetMinutes = HostOffsetMinutes(), .userName = CurrentUserName()};
}

} // namespace lumlog::app

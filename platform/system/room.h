#pragma once

// Every header of platform/system/ includes this: code that includes one must link the
// room's library, which the rooms below it never do, so an include that goes up fails here.
#ifndef FOTOLUCHS_ROOM_SYSTEM
#error "platform/system/ is a room above the code including it: include only the rooms below"
#endif

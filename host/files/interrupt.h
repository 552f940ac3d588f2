// SPDX-License-Identifier: MIT
// Ctrl-C and requests to terminate. The first only raises a flag that the
// decode loops look at, so that every output in progress is abandoned, its
// temporary removed, before the host exits; a second ends the host at once.
#pragma once

void CatchInterrupts();
bool Interrupted();

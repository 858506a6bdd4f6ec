// What the system library keeps for its requester commands.
#pragma once

// Forgets the file and path the requesters remembered (the library's shutdown).
void ForgetRequesterChoices();

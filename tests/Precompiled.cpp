// Gives the precompiled header of a test folder a target to be built by.

// Filled in with the subsystem's engine.

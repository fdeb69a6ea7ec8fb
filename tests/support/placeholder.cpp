// Shared test helpers (fixture builder) live here.

#@ refuse: Add `# torvane: ignore[reveal-type]`
reveal_type(«1»)

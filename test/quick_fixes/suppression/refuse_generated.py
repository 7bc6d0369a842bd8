#@ refuse: Add `# torvane: ignore
# @generated
x: int = «"a"»

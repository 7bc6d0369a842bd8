// Ends an expansion begun with lsp_messages/define.h.

#undef LSP_STRUCT
#undef LSP_FIELD_SPEC
#undef LSP_REQ
#undef LSP_REQ_LIST
#undef LSP_OPT
#undef LSP_NULLALT
#undef LSP_NULLABLE
#undef LSP_DEF
#undef LSP_BOX
#undef LSP_NULLABLE_BOX
#undef LSP_MIXIN
#undef LSP_LITERAL
#undef LSP_END
#undef LSP_END_STRICT
#undef LSP_END_WITH
#undef LSP_UNION
#undef LSP_ALIAS
#undef TORVANE_LSP_DECLARE
#undef TORVANE_LSP_DEFINE

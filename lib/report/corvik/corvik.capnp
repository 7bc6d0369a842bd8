# The Cap'n Proto form of the corvik report files. Field ordinals are chosen so that the
# compiler lays every struct out exactly as the taint analyser reads it (sizes, offsets and
# pointer slots); `capnp compile -ocapnp` prints the layout for review.
@0xd3a1c9492b7052b2;

$import "/capnp/c++.capnp".namespace("torvane::corvik::wire");
using Cxx = import "/capnp/c++.capnp";

struct Location {
  startLine @0 :UInt32;
  startColumn @1 :UInt32;
  endLine @2 :UInt32;
  endColumn @3 :UInt32;
}

struct ClassRef {
  moduleId @0 :UInt32;
  classId @1 :UInt32;
}

struct FunctionRef {
  moduleId @0 :UInt32;
  functionId @1 :Text;
}

struct ScopeParent {
  union {
    function @0 :UInt32;
    class @1 :UInt32;
    topLevel @2 :Void;
  }
}

enum SourcePathKind {
  fileSystem @0;
  namespace @1;
  memory @2;
  bundledTypeshed @3;
  bundledTypeshedThirdParty @4;
  bundledThirdParty @5;
}

struct SourcePath {
  kind @0 :SourcePathKind;
  path @1 :Text;
}

struct Target {
  union {
    function @0 :FunctionRef;
    overrides @1 :FunctionRef;
    formatString @2 :Void;
  }
}

struct DecoratorCallees {
  location @0 :Location;
  targets @1 :List(Target);
}

struct ScalarTypeProperties {
  isBool @0 :Bool;
  isInt @1 :Bool;
  isFloat @2 :Bool;
  isEnum @3 :Bool;
}

struct ClassEntry {
  class @0 :ClassRef;
  modifiers @1 :List(UInt16);
}

struct ClassNames {
  isExhaustive @0 :Bool;
  classes @1 :List(ClassEntry);
}

struct CorvikType {
  string @0 :Text;
  scalar @1 :ScalarTypeProperties;
  classNames @2 :ClassNames;
}

# ---- Definitions file.

struct NamedParameter {
  name @0 :Text;
  annotation @1 :CorvikType;
  required @2 :Bool;
}

struct StarParameter {
  name @0 :Text;
  annotation @1 :CorvikType;
}

struct Parameter {
  union {
    posOnly @0 :NamedParameter;
    pos @1 :NamedParameter;
    varArg @2 :StarParameter;
    kwOnly @3 :NamedParameter;
    kwargs @4 :StarParameter;
  }
}

struct Parameters {
  union {
    list @0 :List(Parameter);
    ellipsis @1 :Void;
    paramSpec @2 :Void;
  }
}

struct Signature {
  parameters @0 :Parameters;
  returnAnnotation @1 :CorvikType;
}

struct CapturedVariable {
  outerFunction @0 :FunctionRef;
  name @1 :Text;
}

struct FunctionDefinition {
  name @0 :Text;
  parent @1 :ScopeParent;
  definingClass @2 :ClassRef;
  functionId @3 :Text;
  undecoratedSignatures @4 :List(Signature);
  capturedVariables @5 :List(CapturedVariable);
  decoratorCallees @6 :List(DecoratorCallees);
  overriddenBaseMethod @7 :FunctionRef;
  nameLocation @8 :Location;
  isOverload @9 :Bool;
  isStaticmethod @10 :Bool;
  isClassmethod @11 :Bool;
  isPropertyGetter @12 :Bool;
  isPropertySetter @13 :Bool;
  isStub @14 :Bool;
  isDefStatement @15 :Bool;
}

struct Mro {
  union {
    resolved @0 :List(ClassRef);
    cyclic @1 :Void;
  }
}

enum DeclarationKind {
  absent @0;
  declaredByAnnotation @1;
  declaredWithoutAnnotation @2;
  assignedInBody @3;
  definedWithoutAssign @4;
  definedInMethod @5;
}

struct ClassField {
  name @0 :Text;
  type @1 :CorvikType;
  explicitAnnotation @2 :Text;
  location @3 :Location;
  declarationKind @4 :DeclarationKind;
}

struct ClassDefinition {
  classId @0 :UInt32;
  isSynthesized @1 :Bool;
  isDataclass @2 :Bool;
  isNamedTuple @3 :Bool;
  isTypedDict @4 :Bool;
  nameLocation @5 :Location;
  name @6 :Text;
  bases @7 :List(ClassRef);
  mro @8 :Mro;
  parent @9 :ScopeParent;
  fields @10 :List(ClassField);
  decoratorCallees @11 :List(DecoratorCallees);
}

struct GlobalVariable {
  name @0 :Text;
  type @1 :CorvikType;
  location @2 :Location;
}

struct Definitions {
  moduleId @0 :UInt32;
  moduleName @1 :Text;
  sourcePath @2 :SourcePath;
  functionDefinitions @3 :List(FunctionDefinition);
  classDefinitions @4 :List(ClassDefinition);
  globalVariables @5 :List(GlobalVariable);
}

# ---- Type-of-expressions file.

struct LocationType {
  typeIndex @0 :UInt32;
  location @1 :Location;
}

struct FunctionTypes {
  functionId @0 :Text;
  typeTable @1 :List(CorvikType);
  locations @2 :List(LocationType);
}

struct TypeOfExpressions {
  moduleId @0 :UInt32;
  moduleName @1 :Text;
  sourcePath @2 :SourcePath;
  functions @3 :List(FunctionTypes);
}

# ---- Call-graphs file.

enum UnresolvedReason {
  lambdaArgument @0;
  unexpectedTorvaneTarget @1;
  emptyTorvaneCallTarget @2;
  unknownClassField @3;
  classFieldOnlyExistInObject @4;
  unsupportedFunctionTarget @5;
  unexpectedDefiningClass @6;
  unexpectedInitMethod @7;
  unexpectedNewMethod @8;
  unexpectedCalleeExpression @9;
  unresolvedMagicDunderAttr @10;
  unresolvedMagicDunderAttrDueToNoBase @11;
  unresolvedMagicDunderAttrDueToNoAttribute @12;
  mixed @13;
}

struct Unresolved {
  union {
    false @0 :Void;
    true @1 :UnresolvedReason;
  }
}

enum ImplicitReceiver {
  trueWithClassReceiver @0;
  trueWithObjectReceiver @1;
  false @2;
}

struct CallTarget {
  target @0 :Target;
  receiverClass @1 :ClassRef;
  returnType @2 :ScalarTypeProperties;
  implicitReceiver @3 :ImplicitReceiver;
  implicitDunderCall @4 :Bool;
  isClassMethod @5 :Bool;
  isStaticMethod @6 :Bool;
}

struct HigherOrderParameter {
  index @0 :UInt32;
  callTargets @1 :List(CallTarget);
  unresolved @2 :Unresolved;
}

struct CallCallees {
  callTargets @0 :List(CallTarget);
  initTargets @1 :List(CallTarget);
  newTargets @2 :List(CallTarget);
  higherOrderParameters @3 :List(HigherOrderParameter);
  unresolved @4 :Unresolved;
}

struct GlobalVariableRef {
  moduleId @0 :UInt32;
  name @1 :Text;
}

struct IdentifierCallees {
  ifCalled @0 :CallCallees;
  globalTargets @1 :List(GlobalVariableRef);
  capturedVariables @2 :List(CapturedVariable);
}

struct AttributeAccessCallees {
  ifCalled @0 :CallCallees;
  propertySetters @1 :List(CallTarget);
  propertyGetters @2 :List(CallTarget);
  globalTargets @3 :List(GlobalVariableRef);
  isAttribute @4 :Bool;
}

struct TargetsOnly {
  targets @0 :List(CallTarget);
}

struct FormatStringStringifyCallees {
  targets @0 :List(CallTarget);
  unresolved @1 :OptionalUnresolved;
}

# Bytes 0-1 say whether a reason is present, bytes 2-3 hold it.
struct OptionalUnresolved {
  present @0 :UInt16;
  reason @1 :UnresolvedReason;
}

enum ReturnShimArgument {
  returnExpression @0;
  returnExpressionElement @1;
}

struct ReturnShimCallees {
  targets @0 :List(CallTarget);
  arguments @1 :List(ReturnShimArgument);
}

struct ExpressionCallees {
  union {
    call @0 :CallCallees;
    identifier @1 :IdentifierCallees;
    attributeAccess @2 :AttributeAccessCallees;
    define @3 :TargetsOnly;
    formatStringArtificial @4 :TargetsOnly;
    formatStringStringify @5 :FormatStringStringifyCallees;
    return @6 :ReturnShimCallees;
  }
}

struct ExpressionEntry {
  expressionIdentifier @0 :Text;
  callees @1 :ExpressionCallees;
}

struct FunctionCallGraph {
  functionId @0 :Text;
  expressions @1 :List(ExpressionEntry);
}

struct CallGraphs {
  moduleId @0 :UInt32;
  moduleName @1 :Text;
  sourcePath @2 :SourcePath;
  callGraphs @3 :List(FunctionCallGraph);
}

# ---- Project-level files.

struct ProjectModule {
  moduleId @0 :UInt32;
  isTest @1 :Bool;
  isInterface @2 :Bool;
  isInit @3 :Bool;
  isInternal @4 :Bool;
  failedToLoad @5 :Bool;
  moduleName @6 :Text;
  sourcePath @7 :SourcePath;
  relativeSourcePath @8 :Text;
  infoFilename @9 :Text;
  pythonVersion @10 :Text;
  platform @11 :Text;
}

struct ProjectFile {
  modules @0 :List(ProjectModule);
  builtinModuleIds @1 :List(UInt32);
  objectClassRefs @2 :List(ClassRef);
  dictClassRefs @3 :List(ClassRef);
  typingModuleIds @4 :List(UInt32);
  typingMappingClassRefs @5 :List(ClassRef);
}

struct TypeError {
  moduleName @0 :Text;
  modulePath @1 :SourcePath;
  location @2 :Location;
  kind @3 :Text;
  message @4 :Text;
}

struct TypeErrors {
  errors @0 :List(TypeError);
}

from dimkits.dsl import shape_dsl_function  # E: @shape_dsl_function: empty body in DSL function

# A shape function whose body ends without a value has an empty body: the report stands at the
# start of the file, where the function's own text begins to be read.


@shape_dsl_function
def f0(x: int) -> int:  # E: Function declared to return `int` but is missing an explicit `return`
    y = x


@shape_dsl_function
def f1(x: int) -> int:
    if x:
        y = 1
    return x

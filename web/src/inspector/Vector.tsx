// A vector field under its own label, as the inspector lays out positions, sizes and rotations.
import { VectorField, type VectorFieldProps } from "../controls/VectorField";

export function LabelledVector(props: VectorFieldProps) {
  return (
    <div className="vector-row">
      <span className="field-label" title={props.hint}>
        {props.label}
      </span>
      <VectorField {...props} />
    </div>
  );
}
